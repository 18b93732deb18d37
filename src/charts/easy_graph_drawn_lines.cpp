// Drawn lines of TEasyGraph: saving them with the bars under their anchors and finding
// those bars again when the chart's bars are loaded anew.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "platform/atomic_file.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

// A file of more records than this is no file of drawn lines.
constexpr size_t kMaxDrawnLineFileBytes = kDrawnLineRecordSize * 100'000;

// The anchor's bar among the bars the chart draws and how far right of the last bar the
// anchor lies.
void AnchorBarAt(const std::vector<ch::TBarRecord>& bars, int32_t x, ch::TBarRecord& bar, int32_t& overshoot) {
  const auto count = static_cast<int32_t>(bars.size());
  overshoot = 0;
  if (count <= 0) return;  // no bars: the line keeps what it had
  const int32_t index = std::clamp(x, 0, count - 1);
  bar = bars[static_cast<size_t>(index)];
  overshoot = x > index ? x - index : 0;
}

}  // namespace

std::optional<std::filesystem::path> TEasyGraph::DrawnLinesFile() const {
  return DrawnLinePath(CodeIndex, SetName, PeriodType, PeriodN, IntradayPeriodUnits);
}

bool TEasyGraph::SaveDrawnLines() {
  if (KLineMode != 1) return false;
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;  // the anchors are this chart's bars
  const auto file = DrawnLinesFile();
  if (!file) return false;
  const std::vector<ch::TBarRecord>& bars = ch::CurrentBarTable();
  std::string bytes;
  int drawn = 0;
  for (int i = 0; i < Series.Count(); ++i) {
    TPoints& line = Series.GetItem(i);
    if (line.DrawStyle() != kDrawStyleDrawnLine || line.Count() < 2) continue;
    ++drawn;
    TDrawnLineRecord record{};
    record.Tool = line.P1;
    for (int k = 0; k < 2; ++k) {
      const TChartPoint p = line.GetPoint(k);
      // The bar under the anchor now: a line moved with the mouse stays where it was put.
      int32_t overshoot = 0;
      AnchorBarAt(bars, p.X, line.AnchorBars[k], overshoot);
      SetAnchor(record.Anchors[k], p.X, p.Value, overshoot);
      record.AnchorBars[k] = line.AnchorBars[k];
    }
    bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  // Lines whose bars are not loaded now are the user's all the same.
  if (hiddenDrawnLinesFile_ == *file) {
    for (const TDrawnLineRecord& record : hiddenDrawnLines_) bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  // A file that the load could not read whole holds lines that are not among these: it is
  // kept. So is the file when these are more than a load reads. The next load then shows
  // the file's lines, not the chart's, and the user hears why when that loses something:
  // lines on the chart, or a deletion from a file that stays as it was.
  const auto notSaved = [&](const std::string& text, bool lost) {
    if (lost && OnDrawnLinesNotSaved) OnDrawnLinesNotSaved(text);
    return false;
  };
  if (platform::IsRefusedFile(*file, kMaxDrawnLineFileBytes)) return notSaved(DrawnLinesRefusedText(*file), drawn > 0);
  if (bytes.size() > kMaxDrawnLineFileBytes || !platform::WriteFileAtomic(*file, bytes)) {
    std::error_code error;
    return notSaved(DrawnLinesNotWrittenText(*file), drawn > 0 || std::filesystem::exists(*file, error));
  }
  return true;
}

std::optional<std::string> TEasyGraph::ReadDrawnLinesFile(const std::filesystem::path& file) {
  const std::optional<platform::TFileStamp> stamp = platform::FileStampOf(file);
  if (!stamp) {
    drawnLinesStamp_.reset();
    return std::nullopt;
  }
  if (file != drawnLinesRead_ || stamp != drawnLinesStamp_) {
    // The stamp from before the read: a write while it reads shows as a change next time.
    drawnLinesBytes_ = platform::ReadWholeFile(file, kMaxDrawnLineFileBytes);
    drawnLinesRead_ = file;
    drawnLinesStamp_ = stamp;
  }
  return drawnLinesBytes_;
}

void TEasyGraph::LoadDrawnLines() {
  if (ch::ComparisonMode) ch::ComparisonIndex = Tag;  // the anchors are this chart's bars
  for (int i = Series.Count() - 1; i >= 0; --i) {
    if (Series.GetItem(i).DrawStyle() == kDrawStyleDrawnLine) Series.Delete(i);
  }
  hiddenDrawnLines_.clear();
  hiddenDrawnLinesFile_.clear();
  const auto file = DrawnLinesFile();
  std::optional<std::string> bytes;
  if (file) bytes = ReadDrawnLinesFile(*file);
  if (bytes) {
    hiddenDrawnLinesFile_ = *file;
    const std::vector<ch::TBarRecord>& bars = ch::CurrentBarTable();
    const auto count = static_cast<int32_t>(bars.size());
    const std::vector<TDrawnLineRecord> records = DrawnLineRecordsFromBytes(*bytes);
    // The bars of each time key, oldest first: an anchor is looked up, not searched for
    // through the whole table.
    std::unordered_map<int32_t, std::vector<int32_t>> barsByKey;
    if (!records.empty()) {
      for (int32_t b = 0; b < count; ++b) barsByKey[bars[static_cast<size_t>(b)].TimeKey].push_back(b);
    }
    auto findBar = [&](const ch::TBarRecord& anchor) -> int32_t {
      const auto it = barsByKey.find(anchor.TimeKey);
      if (it == barsByKey.end()) return -1;
      for (int32_t b : it->second) {
        // The last bar may have changed with live quotes since the line was drawn.
        if (b == count - 1 || SameAnchorBar(bars[static_cast<size_t>(b)], anchor)) return b;
      }
      return -1;
    };
    for (const TDrawnLineRecord& record : records) {
      std::optional<long double> values[2];
      int32_t found[2] = {-1, -1};
      for (int k = 0; k < 2; ++k) {
        values[k] = FromExtended(std::span<const uint8_t, 10>(record.Anchors[k].Value));
        if (values[k] && (*values[k] > kMaxAnchorValue || *values[k] < -kMaxAnchorValue)) values[k].reset();
        found[k] = findBar(record.AnchorBars[k]);
      }
      if (found[0] < 0 || found[1] < 0 || !values[0] || !values[1]) {
        hiddenDrawnLines_.push_back(record);
        continue;
      }
      TPoints& line = Series.Add();
      line.SetDrawStyle(kDrawStyleDrawnLine);
      line.P1 = record.Tool;
      for (int k = 0; k < 2; ++k) {
        line.AnchorBars[k] = record.AnchorBars[k];
        line.AddPoint(found[k] + AnchorOvershoot(record.Anchors[k]), *values[k]);
      }
    }
  }
  NeedsRender = 1;
  if (OnRepaint) OnRepaint();
}

}  // namespace qerno::charts
