/*
 * Translates between text and wire bytes for both request paths. Outgoing lines are converted,
 * negated if asked and closed with CR LF; incoming bytes are collected up to their end byte and
 * only then turned into text; a bulk header becomes a kind and a length.
 */
#include "trading/trade_wire.h"

#include "platform/text_codec.h"
#include "quotechannel/store/program_files.h"
#include "trading/request_line.h"

namespace qerno::trading {

std::optional<std::string> EncodeRequestLine(std::string_view utf8Line, bool negate) {
  std::string wire = platform::Utf8ToGbk(TrimControls(utf8Line));
  if (negate) wire = channel::NegateBytes(wire);
  // Checked after negation, since negating can itself produce one of these bytes. The CR LF is
  // added last and so stays plain.
  for (char c : wire) {
    if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
  }
  wire += "\r\n";
  return wire;
}

TReplyLineDecoder::TReplyLineDecoder(bool negated, size_t maxBytes)
    : negated_(negated), maxBytes_(maxBytes) {}

TReplyLineDecoder::State TReplyLineDecoder::Feed(std::string_view bytes) {
  if (state_ != State::kNeedMore) return state_;
  const char end = negated_ ? '\0' : '\n';
  const size_t at = bytes.find(end);
  const std::string_view take = at == std::string_view::npos ? bytes : bytes.substr(0, at);
  // Tested before appending, so the buffer never outgrows the limit: with a limit of 10 and 8
  // bytes held, 2 more fit and 3 give kTooLong.
  if (bytes_.size() + take.size() > maxBytes_) {
    bytes_.clear();
    return state_ = State::kTooLong;
  }
  bytes_.append(take);
  if (at != std::string_view::npos) state_ = State::kDone;
  return state_;
}

// Conversion waits for the whole line because a two-byte GBK character may be split between two
// pieces.
std::string TReplyLineDecoder::Text() const {
  if (state_ != State::kDone) return {};
  if (negated_) return platform::GbkToUtf8(channel::NegateBytes(bytes_));
  std::string_view line = bytes_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return platform::GbkToUtf8(line);
}

std::optional<TBulkLength> DecodeBulkLength(std::string_view fourBytes) {
  if (fourBytes.size() < 4) return std::nullopt;
  uint32_t raw = 0;
  // The unsigned cast keeps bytes from 0x80 up from sign-extending over the bits gathered before.
  // 00 00 01 02 gives 258; FF FF FF FF gives -1, which counts as empty.
  for (int i = 0; i < 4; ++i) raw = (raw << 8) | static_cast<uint8_t>(fourBytes[i]);
  const int32_t length = static_cast<int32_t>(raw);
  TBulkLength result;
  if (length <= 0) {
    result.kind = TBulkLength::Kind::kEmpty;
  } else if (static_cast<size_t>(length) > kMaxBulkBytes) {
    result.kind = TBulkLength::Kind::kTooLarge;
  } else {
    result.kind = TBulkLength::Kind::kOk;
    result.length = static_cast<size_t>(length);
  }
  return result;
}

}  // namespace qerno::trading
