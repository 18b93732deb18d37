#pragma once
// The speed test of the login window (测速): one probe datagram to each listed site in
// turn, the reply time shown in the list, and the fastest site selected.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qerno::platform {
class IniReadWrite;
}

namespace qerno::channel {

inline constexpr int16_t kSpeedProbeCommand = 10001;
inline constexpr int32_t kSpeedProbeAccount = 8888;
inline constexpr int kSpeedProbeTimeoutMs = 3000;
inline constexpr char kSpeedUnknown[] = "未知";  // not tested
inline constexpr char kSpeedTesting[] = "测试中";
inline constexpr char kSpeedBadAddress[] = "IP错";
inline constexpr char kSpeedTimeout[] = "超时";

// Set by the buttons of the login window and by closing it: the test stops before the
// next site.
extern bool SpeedTestStop;

// The 24-byte probe: Command 10001, Session 1, Account 8888, every other byte 0.
std::string BuildSpeedProbe();

// The rows of ListView_Long.
class TSpeedTestRows {
 public:
  virtual ~TSpeedTestRows() = default;
  virtual size_t RowCount() const = 0;
  virtual std::string RowSite(size_t row) const = 0;
  virtual void SetSpeedText(size_t row, const std::string& text) = 0;
  virtual void SetTestEnabled(bool enabled) = 0;  // Button_ConDemo
  // Selects and focuses a row, which loads the site as a click does.
  virtual void SelectRow(size_t row) = 0;
};

struct TSpeedTestOptions {
  int timeoutMs = kSpeedProbeTimeoutMs;
  // Milliseconds of a monotonic clock; null: the steady clock. Tests pin the times.
  std::function<int64_t()> clockMs;
};

// Button_ConDemoClick. Runs on the GUI thread; window messages keep running while it
// waits. Returns the selected row, nullopt when none answered or the test was stopped
// (SpeedTestStop, the program's end): a stopped test selects nothing, and its wait ends at
// once. A row whose lookup or probe the stop cut short shows "未知" again; a list read
// anew meanwhile ends the test. Asked while a test runs, it does nothing.
std::optional<size_t> RunSpeedTest(TSpeedTestRows& rows, const platform::IniReadWrite& siteInfo,
                                   const TSpeedTestOptions& options = {});

}  // namespace qerno::channel
