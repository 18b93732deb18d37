/*
 * Builds one text line for each code-table entry, lets rows be copied into a target list, and
 * turns that list into history requests. The lines are the only link back to the instruments:
 * StartDownload reads each code out of its text again. Pump then moves codes from the waiting list
 * into the shared PendingRequests while there is room, and has to be called repeatedly until the
 * waiting list is empty.
 */
#include "quotechannel/login/history_download_model.h"

#include <algorithm>

#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

namespace {

constexpr size_t kCodeChars = 6;

// Request types of the three kinds; what the builder queues for a kind.
bool IsHistoryRequestOf(const TTcpRequest& request, int kind) {
  const int16_t type = kind == 0 ? ccDayBars : kind == 1 ? ccMinuteKLines : ccTickFile;
  return request.Type == type && request.SubArg == 2;
}

}  // namespace

std::string HistorySourceLine(int codeIndex) {
  if (!IsValidCodeIndex(codeIndex)) return {};
  const TCodeEntry& entry = CodeTable[static_cast<size_t>(codeIndex)];
  std::string code = platform::GbkToUtf8(FixedText(entry.Code));
  // A short code is padded so that the name stays outside the six characters HistoryLineCode
  // reads: "600" becomes "600" and three blanks, which are trimmed off again there.
  if (code.size() < kCodeChars) code.append(kCodeChars - code.size(), ' ');
  return code + "   " + platform::GbkToUtf8(FixedText(entry.Name));
}

int HistoryLineCode(const std::string& line) {
  // Six characters, not bytes.
  size_t cut = 0;
  // Each pass takes a lead byte and its UTF-8 continuation bytes, so the cut never splits a
  // character; a shorter line ends the loop early.
  for (size_t chars = 0; chars < kCodeChars && cut < line.size(); ++chars) {
    ++cut;
    while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
  }
  const std::string_view code = TrimText(std::string_view(line).substr(0, cut));
  if (code.empty()) return -1;
  return FindCodeIndex(code);
}

THistoryDownloadModel::THistoryDownloadModel() {
  const int count = std::clamp<int32_t>(CodeCount, 0, static_cast<int32_t>(kCodeSlots));
  source_.reserve(static_cast<size_t>(count));
  // Row i is code index i.
  for (int i = 0; i < count; ++i) source_.push_back(HistorySourceLine(i));
}

void THistoryDownloadModel::AddSources(const std::vector<size_t>& sourceRows) {
  for (size_t row : sourceRows) {
    if (row >= source_.size()) continue;
    const std::string& line = source_[row];
    if (std::find(target_.begin(), target_.end(), line) == target_.end()) target_.push_back(line);
  }
}

void THistoryDownloadModel::RemoveTargets(const std::vector<size_t>& targetRows) {
  std::vector<size_t> rows = targetRows;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Highest row first, since an erase shifts the rows after it: for rows 1 and 3, erasing 1 first
  // would make 3 hit the old row 4.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < target_.size()) target_.erase(target_.begin() + static_cast<std::ptrdiff_t>(*it));
  }
}

size_t THistoryDownloadModel::StartDownload(int kind) {
  kind_ = std::clamp(kind, 0, 2);
  waiting_.clear();
  handedCodes_.clear();
  handed_ = 0;
  for (const auto& line : target_) {
    const int code = HistoryLineCode(line);
    // A code no longer in the table asks for nothing.
    if (code >= 0) waiting_.push_back(code);
  }
  // Taken before Pump, which shortens the waiting list.
  total_ = waiting_.size();
  Pump();
  return total_;
}

void THistoryDownloadModel::Pump() {
  while (!waiting_.empty() && PendingRequests.size() < kMaxPendingRequests) {
    const int code = waiting_.front();
    waiting_.pop_front();
    RequestHistoryData(kind_, code, true);
    handedCodes_.push_back(code);
    ++handed_;
  }
}

size_t THistoryDownloadModel::CancelDownload() {
  size_t cancelled = waiting_.size();
  waiting_.clear();
  const int kind = kind_;
  const std::vector<int> codes = handedCodes_;
  // Handed codes whose request has already left the queue match nothing here and are not counted.
  cancelled += RemovePendingRequests([&](const TTcpRequest& request) {
    return IsHistoryRequestOf(request, kind) &&
           std::find(codes.begin(), codes.end(), request.Code) != codes.end();
  });
  total_ = handed_ = 0;
  handedCodes_.clear();
  return cancelled;
}

}  // namespace qerno::channel
