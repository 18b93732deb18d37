/*
 * Cuts the byte stream of a push connection into records and returns them as UTF-8. Feed joins the
 * unfinished tail kept in buffer_ with the new bytes, so calls must follow the order of arrival.
 * Reset is needed before a new stream, because the sign of negation is read only once, from the
 * first byte.
 */
#include "trading/push_decoder.h"

#include "platform/text_codec.h"
#include "quotechannel/store/program_files.h"

namespace qerno::trading {

void TPushDecoder::Reset() {
  buffer_.clear();
  started_ = false;
  negated_ = false;
  skipping_ = false;
}

std::vector<std::string> TPushDecoder::Feed(std::string_view bytes) {
  std::vector<std::string> records;
  if (bytes.empty()) return records;
  const bool first = kind_ == TInterfaceKind::kFirst;
  if (first && !started_) {
    // The connection's first byte says whether the stream is negated.
    started_ = true;
    negated_ = static_cast<uint8_t>(bytes.front()) > 0x7F;
  }
  const std::string plain = negated_ ? channel::NegateBytes(bytes) : std::string(bytes);
  const char end = first ? '|' : '\n';
  size_t start = 0;
  for (;;) {
    const size_t at = plain.find(end, start);
    if (at == std::string::npos) break;
    std::string_view piece(plain.data() + start, at - start);
    start = at + 1;
    // This end mark closes the over-long record, so its last piece is thrown away and normal
    // reading resumes with the next one.
    if (skipping_) {
      skipping_ = false;
      buffer_.clear();
      continue;
    }
    std::string record = buffer_;
    record.append(piece);
    buffer_.clear();
    if (first) {
      if (record.size() <= 20) continue;
    } else {
      if (!record.empty() && record.back() == '\r') record.pop_back();
      if (TrimControls(record).empty()) continue;
    }
    // Converted only when whole, since a read may cut a two-byte GBK character in half.
    records.push_back(platform::GbkToUtf8(record));
  }
  if (!skipping_) {
    buffer_.append(plain, start, std::string::npos);
    if (buffer_.size() > kMaxRecordBytes) {
      buffer_.clear();
      skipping_ = true;
    }
  }
  return records;
}

}  // namespace qerno::trading
