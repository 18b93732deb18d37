#pragma once
// The adapter's data road: a protocol 1.9 data request becomes a 2.0 history request, and
// the history read back becomes the protocol 1.9 reply the main window's reply handler
// writes into its files. Pure functions, so every conversion is checked on its own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quotechannel/protocol/tcp_request.h"
#include "service20/sec1900_clock.h"

namespace qerno::service {

class TOldCodeMap;

// History periods the adapter asks for.
inline constexpr uint8_t kPeriodTicks = 0;
inline constexpr uint8_t kPeriodMinuteData = 1;
inline constexpr uint8_t kPeriodOneMinute = 2;
inline constexpr uint8_t kPeriodFiveMinute = 3;
inline constexpr uint8_t kPeriodDay = 4;
inline constexpr uint8_t kPeriodNewsList = 10;
inline constexpr uint16_t kAnyMarket = 0xFFFF;

// Record sizes of the history streams.
inline constexpr size_t kTickRecord20Bytes = 30;
inline constexpr size_t kMinuteRecord20Bytes = 22;
inline constexpr size_t kBar20Bytes = 40;
inline constexpr size_t kNewsEntryBytes = 280;
inline constexpr size_t kMaxNewsEntries = 1000;

// A protocol 1.9 data request as the data centre takes it.
struct THistoryAsk {
  uint16_t market = 0;
  uint16_t codeIndex = 0;
  uint8_t period = 0;
  int32_t multiplier = 0;
  bool clearFirst = false;
  uint8_t rangeKind = 0;
  int32_t first = 0;
  int32_t second = 0;
  bool kindRequest = false;  // the news menu goes to the service as a kind request
};

// Start of the market's trading day (seconds since 1900) for a (market, code index).
using TMarketDayFn = std::function<uint32_t(uint16_t market, uint16_t codeIndex)>;

// nullopt for a code index outside the old-code map (0 <= index < count) and for types
// the 2.0 service does not serve. today is the start of the local day, used when a date
// number in the request is no date.
std::optional<THistoryAsk> TranslateDataRequest(const channel::TTcpRequest& request, const TOldCodeMap& codes,
                                                const TMarketDayFn& marketDay, uint32_t today);

// The start of the day of a yyyymmdd number; today when the number is no valid date.
uint32_t DayStartOfDateNumber(int32_t number, uint32_t today);

// Time keys of the protocol 1.9 files from seconds since 1900 (local wall-clock time).
uint16_t TradingMinuteOfSec(uint32_t seconds);
int32_t DateNumberOfSec(uint32_t seconds);
uint32_t CompactTimeOfSec(uint32_t seconds);  // 0 when the date has no DOS form
int32_t MinuteKeyOfSec(uint32_t seconds, int n);

// Seconds moved by the zone shift, held to what 32 bits of seconds can say.
uint32_t ShiftSeconds(uint32_t seconds, int64_t shift);

// The protocol 1.9 reply (the request's 32 bytes, then the records) for history of period
// 0..4 read back from the data centre; empty when there is nothing to send. A partial last
// record is left out, and a cut asked for by the request's range end keeps whole bars: when
// the range counts back from the end, the block it names (its start that far before the
// end), else the first bars. A minute bar,
// stamped with the end of its span, is keyed by the span's start; a day bar stamped at a
// time of its day (a running day's bar put back to its price) by the instrument's trading day
// of that time (tradingDayAt: a time at the market to its trading day's start).
std::string ConvertHistoryReply(uint8_t period, const channel::TTcpRequest& request, std::string_view stream,
                                int64_t zoneShiftSeconds, const std::function<uint32_t(uint32_t)>& tradingDayAt);

// A news list (period 10): the reply with one line per entry, and the "[NewsURL]" section
// that numbers their addresses, written to urlFile. At most 1000 entries are listed, so a
// number never repeats; titles and addresses stop at their field's end, and addresses
// that are not http or https are listed empty.
std::string ProcessNewsList(const channel::TTcpRequest& request, std::string_view stream,
                            const std::filesystem::path& urlFile);

}  // namespace qerno::service
