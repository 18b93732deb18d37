#include "service20/adapter/to19_history.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "quotechannel/store/kline_records.h"
#include "service20/adapter/old_code_map.h"
#include "service20/adapter/to19_packets.h"
#include "service20/le_bytes.h"

namespace qerno::service {
namespace {

constexpr uint32_t kTradingDayStartSeconds = 5 * 3600;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string RequestBytes(const channel::TTcpRequest& request) {
  return std::string(reinterpret_cast<const char*>(&request), sizeof request);
}

// A text field of fixed width that may lack its NUL.
std::string_view FieldText(std::string_view field) {
  const size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

void LocalParts(uint32_t seconds, int& year, int& month, int& day, uint8_t& hour, uint8_t& minute) {
  platform::DecodeDate(Sec1900ToDateTime(seconds), year, month, day);
  uint8_t second = 0;
  Sec1900ToHMS(seconds, hour, minute, second);
}

// Byte offset and size of the bars a request names in a stream of `bars` whole bars. A
// range counted back from the end (a negative start) names the block that starts that far
// before the end, as many bytes as its size asks: the newest bars for the first block, an
// older block for each further one (the read gives the bars before the end with today's
// bars of the intraday record after them, so the end is now in every reply). A range from
// the start names the first bars; a size of 0 or less, all of them.
std::pair<size_t, size_t> BarBlockOf(const channel::TTcpRequest& request, size_t bars) {
  if (request.RangeEnd <= 0) return {0, bars * kBar20Bytes};
  constexpr auto kBar = static_cast<int64_t>(kBar20Bytes);
  const int64_t count = request.RangeEnd / kBar;
  const int64_t whole = static_cast<int64_t>(bars);
  // In 64 bits the negation of the smallest start cannot overflow.
  const int64_t first = request.RangeStart < 0 ? whole - -static_cast<int64_t>(request.RangeStart) / kBar : 0;
  const int64_t begin = std::clamp<int64_t>(first, 0, whole);
  const int64_t end = std::clamp<int64_t>(first + count, 0, whole);
  if (end <= begin) return {0, 0};
  return {static_cast<size_t>(begin) * kBar20Bytes, static_cast<size_t>(end - begin) * kBar20Bytes};
}

}  // namespace

std::optional<THistoryAsk> TranslateDataRequest(const channel::TTcpRequest& request, const TOldCodeMap& codes,
                                                const TMarketDayFn& marketDay, uint32_t today) {
  const auto record = codes.Record(request.Code);
  if (!record) return std::nullopt;
  THistoryAsk ask;
  ask.market = record->market;
  ask.codeIndex = record->codeIndex;
  auto dayOfMarket = [&] { return marketDay ? marketDay(ask.market, ask.codeIndex) : today; };
  // Bars asked by size: the bytes before the end, 40 to a bar. In 64 bits the negation of
  // the smallest value cannot overflow.
  const bool newest = request.RangeStart == 0 && request.RangeEnd == 0;
  const auto barCount = static_cast<int32_t>(-static_cast<int64_t>(request.RangeStart) / 40);
  switch (request.Type) {
    case channel::ccTradeData:
      ask.period = kPeriodTicks;
      ask.clearFirst = true;
      ask.rangeKind = 0;
      ask.first = static_cast<int32_t>(dayOfMarket());
      break;
    case channel::ccMinuteTradeData:
      ask.period = kPeriodMinuteData;
      ask.clearFirst = true;
      ask.rangeKind = 0;
      ask.first = static_cast<int32_t>(request.SubArg == 0 ? dayOfMarket() : DayStartOfDateNumber(request.SubArg, today));
      break;
    case channel::ccComparisonData:
    case channel::ccDayBars:
    case channel::ccMinuteKLines:
      ask.period = request.Type == channel::ccComparisonData ? kPeriodOneMinute
                   : request.Type == channel::ccDayBars      ? kPeriodDay
                                                             : kPeriodFiveMinute;
      ask.multiplier = 1;
      ask.clearFirst = newest;
      ask.rangeKind = 2;
      ask.first = -1;
      ask.second = newest ? -1 : barCount;
      break;
    case channel::ccNewsMenu:
      ask.market = kAnyMarket;
      ask.codeIndex = kAnyMarket;
      ask.period = kPeriodNewsList;
      ask.multiplier = 1;
      ask.rangeKind = 2;
      ask.first = -1;
      ask.second = 500;
      ask.kindRequest = true;
      break;
    default:
      return std::nullopt;
  }
  return ask;
}

uint32_t DayStartOfDateNumber(int32_t number, uint32_t today) {
  TDateTime date = 0;
  if (number < 10'000'000 || number > 99'999'999 || !platform::NumberToDate(number, date)) return today;
  return Sec1900FloorDay(DateTimeToSec1900(date));
}

uint16_t TradingMinuteOfSec(uint32_t seconds) {
  uint8_t hour = 0, minute = 0, second = 0;
  Sec1900ToHMS(seconds, hour, minute, second);
  return TradingMinuteOf(hour, minute);
}

int32_t DateNumberOfSec(uint32_t seconds) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(Sec1900ToDateTime(seconds), year, month, day);
  return year * 10000 + month * 100 + day;
}

uint32_t CompactTimeOfSec(uint32_t seconds) {
  int year = 0, month = 0, day = 0;
  uint8_t hour = 0, minute = 0;
  LocalParts(seconds, year, month, day, hour, minute);
  TDateTime at = 0;
  if (!platform::TryEncodeDate(year, month, day, at)) return 0;
  at += platform::EncodeTime(hour, minute, 0, 0);
  return platform::DateTimeToDos(at) >> 5;
}

int32_t MinuteKeyOfSec(uint32_t seconds, int n) {
  int year = 0, month = 0, day = 0;
  uint8_t hour = 0, minute = 0;
  LocalParts(seconds, year, month, day, hour, minute);
  // The key names the trading day, which starts at 05:00: a minute after midnight counts on
  // past 1440 in the day before, as the program's own bars of live quotes key it.
  if (hour < 5 && seconds >= kTradingDayStartSeconds) {
    uint8_t unused = 0;
    LocalParts(seconds - kTradingDayStartSeconds, year, month, day, unused, unused);
  }
  if (n <= 0) n = 1;
  return (month * 100 + day) * 10000 + hour * 60 - 300 + (hour < 5 ? 1440 : 0) + n * (minute / n);
}

uint32_t ShiftSeconds(uint32_t seconds, int64_t shift) {
  const int64_t moved = static_cast<int64_t>(seconds) + shift;
  return static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, std::numeric_limits<uint32_t>::max()));
}

std::string ConvertHistoryReply(uint8_t period, const channel::TTcpRequest& request, std::string_view stream,
                                int64_t zoneShiftSeconds, const std::function<uint32_t(uint32_t)>& tradingDayAt) {
  std::string reply;
  switch (period) {
    case kPeriodTicks:
    case kPeriodMinuteData: {
      const size_t size = period == kPeriodTicks ? kTickRecord20Bytes : kMinuteRecord20Bytes;
      const size_t count = stream.size() / size;
      if (count == 0) return {};
      reply = RequestBytes(request);
      reply.reserve(reply.size() + count * sizeof(channel::TTickRecord));
      for (size_t i = 0; i < count; ++i) {
        const auto record = Bytes(stream.substr(i * size, size));
        channel::TTickRecord tick{};
        tick.AxisMinute = TradingMinuteOfSec(ShiftSeconds(U32(record, 0), zoneShiftSeconds));
        tick.TickVolume = static_cast<int32_t>(U32(record, 4));
        tick.TickOI = static_cast<int32_t>(U32(record, 8));
        tick.TickLast = static_cast<int32_t>(U32(record, 12));
        tick.SettleOffset = static_cast<int16_t>(U16(record, 16));
        tick.BidOffset = static_cast<int16_t>(U16(record, 18));
        tick.AskOffset = static_cast<int16_t>(U16(record, 20));
        reply.append(reinterpret_cast<const char*>(&tick), sizeof tick);
      }
      return reply;
    }
    case kPeriodOneMinute:
    case kPeriodFiveMinute:
    case kPeriodDay: {
      const auto [from, size] = BarBlockOf(request, stream.size() / kBar20Bytes);
      if (size == 0) return {};
      reply = RequestBytes(request);
      const size_t at = reply.size();
      reply.append(stream.substr(from, size));
      for (size_t bar = 0; bar < size; bar += kBar20Bytes) {
        uint32_t time = 0;
        std::memcpy(&time, reply.data() + at + bar, 4);
        // A minute bar of the service carries the end of its span; the keys of protocol 1.9
        // name a span by its start, as the client's own bars of live quotes do. The second
        // before the end lies in the span, also for a last bar put back to its price's minute.
        if (period != kPeriodDay && time > 0) --time;
        // A day bar names its trading day in the exchange's own time, which no zone moves:
        // stamped with a day's start it is that day's; stamped at a night's time (a running
        // day's bar put back to its price), the day that night opened.
        const uint32_t day = time % kSecondsPerDay == 0 || !tradingDayAt ? time : tradingDayAt(time);
        const uint32_t key = period == kPeriodOneMinute ? CompactTimeOfSec(ShiftSeconds(time, zoneShiftSeconds))
                             : period == kPeriodFiveMinute
                                 ? static_cast<uint32_t>(MinuteKeyOfSec(ShiftSeconds(time, zoneShiftSeconds), 5))
                                 : static_cast<uint32_t>(DateNumberOfSec(day));
        std::memcpy(reply.data() + at + bar, &key, 4);
      }
      return reply;
    }
    default:
      return {};
  }
}

std::string ProcessNewsList(const channel::TTcpRequest& request, std::string_view stream,
                            const std::filesystem::path& urlFile) {
  const size_t count = std::min(stream.size() / kNewsEntryBytes, kMaxNewsEntries);
  std::string lines;
  std::string urls = "[NewsURL]\r\n";
  for (size_t i = 0; i < count; ++i) {
    const std::string_view entry = stream.substr(i * kNewsEntryBytes, kNewsEntryBytes);
    const auto bytes = Bytes(entry);
    const std::string_view title = FieldText(entry.substr(8, 121));
    const std::string_view url = FieldText(entry.substr(129, 151));
    lines += NewsLineText(static_cast<uint32_t>(i), U32(bytes, 0), title, Sec1900ToDateTime(U32(bytes, 4)));
    lines += "\r\n";
    urls += std::to_string(i) + "=" + (IsWebAddress(url) ? std::string(url) : std::string()) + "\r\n";
  }
  if (count == 0) return {};
  platform::WriteFileAtomic(urlFile, urls);
  return RequestBytes(request) + lines;
}

}  // namespace qerno::service
