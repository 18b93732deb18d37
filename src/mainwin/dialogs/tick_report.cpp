#include "mainwin/dialogs/tick_report.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

namespace {

constexpr int64_t kRecordBytes = sizeof(channel::TMinuteRecord);

channel::TMinuteRecord RecordAt(std::string_view image, int64_t offset) {
  channel::TMinuteRecord record{};
  std::memcpy(&record, image.data() + offset, sizeof(record));
  return record;
}

std::string TickTimeText(int32_t dos) {
  platform::TDateTime value{};
  if (!platform::TryDosToDateTime(static_cast<uint32_t>(dos), value)) return {};
  return platform::FormatDateTime("c", value);
}

}  // namespace

std::vector<std::string> TTickReportRow::Cells() const {
  return {time,
          std::to_string(price),
          std::to_string(volume),
          std::to_string(oiChange),
          std::to_string(opened),
          std::to_string(closed),
          std::to_string(average),
          std::to_string(bid),
          std::to_string(ask),
          std::to_string(openInterest),
          nature};
}

std::vector<TTickReportRow> BuildTickReport(std::string_view tickFile, int32_t fromKey, int32_t toKey,
                                            const std::string& name) {
  std::vector<TTickReportRow> rows;
  // Whole records only: what a writer has half written is not a tick yet.
  const int64_t whole = static_cast<int64_t>(tickFile.size()) / kRecordBytes * kRecordBytes;
  const std::string_view image = tickFile.substr(0, static_cast<size_t>(whole));
  if (whole == 0) return rows;
  // The base record sits just before the one found for the start key; never before the file.
  const int64_t start = std::max<int64_t>(0, channel::FindRecordByKey(image, fromKey) - kRecordBytes);
  const int64_t end = std::min<int64_t>(whole, channel::FindRecordByKey(image, toKey));
  if (start + kRecordBytes > whole) return rows;

  channel::TMinuteRecord prev = RecordAt(image, start);
  for (int64_t at = start + kRecordBytes; at + kRecordBytes <= end; at += kRecordBytes) {
    const channel::TMinuteRecord cur = RecordAt(image, at);
    if ((cur.TickTime == prev.TickTime && cur.TotalVolume == prev.TotalVolume) || cur.TickPrice <= 0) continue;
    TTickReportRow row;
    row.name = name;
    row.time = TickTimeText(cur.TickTime);
    row.price = cur.TickPrice;
    const int64_t v = int64_t{cur.TotalVolume} - prev.TotalVolume;
    int64_t d = int64_t{cur.TickOpenInterest} - prev.TickOpenInterest;
    if (v < (d < 0 ? -d : d)) d = 0;
    row.volume = v;
    row.oiChange = d;
    row.opened = (v + d) / 2;  // C++ division truncates toward zero, as the report wants
    row.closed = (v - d) / 2;
    int16_t averageOffset = 0;
    std::memcpy(&averageOffset, reinterpret_cast<const char*>(&cur) + 16, sizeof(averageOffset));
    row.average = int64_t{cur.TickPrice} + averageOffset;
    row.bid = int64_t{cur.TickPrice} + cur.TickDirA;
    row.ask = int64_t{cur.TickPrice} + cur.TickDirB;
    row.openInterest = cur.TickOpenInterest;
    row.nature = channel::TickNatureCaption(int64_t{cur.TickDirB} - cur.TickDirA, d);
    rows.push_back(std::move(row));
    prev = cur;
  }
  return rows;
}

std::vector<TTickReportRow> TickReportForCode(int32_t codeIndex, int32_t fromKey, int32_t toKey) {
  // No instrument (-1) or one past the loaded codes has neither a file nor a name.
  if (!channel::IsValidCodeIndex(codeIndex) || codeIndex >= channel::CodeCount) return {};
  const auto path = channel::TickFilePath(channel::CurrentSiteName, codeIndex);
  if (!path) return {};
  // A plain file within the store's bound: a pipe in its place or a file of gigabytes
  // would hold the dialog.
  const std::optional<std::string> image = platform::ReadWholeFile(*path, channel::kMaxStoreFileBytes);
  if (!image) return {};
  const std::string name =
      platform::GbkToUtf8(channel::FixedText(channel::CodeTable[static_cast<size_t>(codeIndex)].Name));
  return BuildTickReport(*image, fromKey, toKey, name);
}

}  // namespace qerno::mainwin
