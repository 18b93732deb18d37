/*
 * Checks both directions of the bridge between protocol 1.9 requests and the 2.0 service's
 * history. A request is turned into a history ask by way of the instrument map, and the service's
 * packed records are turned into a reply that starts with the 32 bytes of the request. The tests
 * build the record streams byte by byte, so the offsets in the helpers must match the layouts the
 * converters read. Times are whole seconds on the service's 1900 scale, and the converted records
 * carry the older date, minute and compact keys instead.
 */
#include "service20/adapter/to19_history.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/text_codec.h"
#include "quotechannel/store/kline_records.h"
#include "service20/market_times.h"
#include "service20/adapter/old_code_map.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

// The trading day of an instrument that trades at night (09:00-15:00 and 21:00-23:59).
uint32_t NightDay(uint32_t seconds) {
  // Built once and kept, as the function is called for one time after another. Sessions are given
  // in minutes of the day, so 21:00 is 1260.
  static const TMarTradeItem night = [] {
    TMarTimesItem raw{};
    raw.Sessions[0] = {9 * 60, 15 * 60};
    raw.Sessions[1] = {21 * 60, 23 * 60 + 59};
    raw.ZoneHour = 8;
    return TMarTradeItem(raw);
  }();
  return TradingDayOfSec(&night, seconds);
}

// Hour and minute are added as whole seconds to the date's midnight: 21:37 adds 77,820.
uint32_t At(int year, int month, int day, int hour, int minute) {
  return DateTimeToSec1900(platform::EncodeDate(year, month, day)) + static_cast<uint32_t>(hour * 3600 + minute * 60);
}

// Two entries 10 bytes apart, each with its market and code at offset 2. A request's index is the
// entry's position: 0 is market 5, code 17, and 1 is market 6, code 3.
void TwoInstruments(TOldCodeMap& map) {
  std::string bytes(20, '\0');
  const uint16_t values[] = {5, 17, 6, 3};
  std::memcpy(bytes.data() + 2, &values[0], 4);
  std::memcpy(bytes.data() + 12, &values[2], 4);
  map.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

channel::TTcpRequest Request(int16_t type, int32_t code, int32_t sub = 0, int32_t start = 0, int32_t end = 0) {
  channel::TTcpRequest request{};
  request.Type = type;
  request.Code = code;
  request.SubArg = sub;
  request.RangeStart = start;
  request.RangeEnd = end;
  return request;
}

TEST(To19HistoryTest, DataRequestsBecomeHistoryAsks) {
  TOldCodeMap map;
  TwoInstruments(map);
  const uint32_t today = At(2026, 3, 4, 0, 0);
  const uint32_t marketDay = At(2026, 3, 5, 0, 0);
  // The market day is set a day after today so that a case shows which of the two was used. Any
  // instrument but the mapped one gets 0, which would expose a wrong lookup.
  const auto day = [&](uint16_t market, uint16_t code) { return market == 6 && code == 3 ? marketDay : 0u; };
  struct Case {
    channel::TTcpRequest request;
    uint8_t period;
    bool clear;
    uint8_t rangeKind;
    // With range kind 0, first is the midnight of a day: the one named in SubArg, the market day
    // when that is 0, or today when it is no real date (month 13). With kind 2, second comes from
    // the range start at 40 bytes a bar: -4000 gives 100 and INT_MIN gives 2,147,483,648 / 40 =
    // 53,687,091. A start of 0 gives 0, whatever the range end.
    int32_t first, second;
  } cases[] = {
      {Request(channel::ccTradeData, 1), 0, true, 0, static_cast<int32_t>(marketDay), 0},
      {Request(channel::ccMinuteTradeData, 1, 20260302), 1, true, 0, static_cast<int32_t>(At(2026, 3, 2, 0, 0)), 0},
      {Request(channel::ccMinuteTradeData, 1, 0), 1, true, 0, static_cast<int32_t>(marketDay), 0},
      {Request(channel::ccMinuteTradeData, 1, 20261399), 1, true, 0, static_cast<int32_t>(today), 0},
      {Request(channel::ccComparisonData, 1), 2, true, 2, -1, -1},
      {Request(channel::ccDayBars, 1, 0, -4000, 4000), 4, false, 2, -1, 100},
      {Request(channel::ccMinuteKLines, 1, 0, 0, 400), 3, false, 2, -1, 0},
      // The negation of the smallest range start is done in 64 bits.
      {Request(channel::ccDayBars, 1, 0, INT_MIN, 0), 4, false, 2, -1, 53'687'091},
  };
  for (const Case& c : cases) {
    const auto ask = TranslateDataRequest(c.request, map, day, today);
    ASSERT_TRUE(ask) << c.request.Type;
    // Unary plus passes a promoted copy, so a narrow field prints as a number and not as a
    // character when a check fails.
    EXPECT_EQ(+ask->market, 6);
    EXPECT_EQ(+ask->codeIndex, 3);
    EXPECT_EQ(+ask->period, c.period) << c.request.Type;
    EXPECT_EQ(ask->clearFirst, c.clear) << c.request.Type;
    EXPECT_EQ(+ask->rangeKind, c.rangeKind) << c.request.Type;
    EXPECT_EQ(+ask->first, c.first) << c.request.Type << "/" << c.request.SubArg;
    EXPECT_EQ(+ask->second, c.second) << c.request.Type << "/" << c.request.RangeStart;
    EXPECT_FALSE(ask->kindRequest);
  }
  const auto news = TranslateDataRequest(Request(channel::ccNewsMenu, 0), map, day, today);
  ASSERT_TRUE(news);
  EXPECT_TRUE(news->kindRequest);
  // Code 0 is in the map as market 5, yet the ask has market 0xFFFF: the news menu does not go by
  // instrument.
  EXPECT_EQ(+news->market, 0xFFFF);
  EXPECT_EQ(+news->period, 10);
  EXPECT_EQ(+news->second, 500);
  // Indexes outside the map on either side, and types the service does not serve.
  for (int32_t code : {-5, -1, 2, INT_MAX}) {
    EXPECT_FALSE(TranslateDataRequest(Request(channel::ccDayBars, code), map, day, today)) << code;
  }
  EXPECT_FALSE(TranslateDataRequest(Request(channel::ccDayBars, 0), TOldCodeMap{}, day, today));
  // Index 1 is mapped, so it is the request type alone that is refused here.
  EXPECT_FALSE(TranslateDataRequest(Request(channel::ccTickFile, 1), map, day, today));
}

TEST(To19HistoryTest, TimeKeysOfTheProtocol19Files) {
  const uint32_t evening = At(2026, 3, 4, 21, 37);
  const uint32_t night = At(2026, 3, 5, 1, 12);
  // Minutes are counted from 05:00, so a night runs on past midnight without a break: 21:37 is 997
  // and 01:12 is 1212.
  EXPECT_EQ(TradingMinuteOfSec(evening), 16 * 60 + 37);
  EXPECT_EQ(TradingMinuteOfSec(night), 20 * 60 + 12);
  EXPECT_EQ(DateNumberOfSec(evening), 20260304);
  // The key is month * 1,000,000 + day * 10,000 + the minutes since 05:00, rounded down to the
  // span. For 21:37 and a span of 5 that is 3,040,000 + 995.
  EXPECT_EQ(MinuteKeyOfSec(evening, 5), 3040000 + 21 * 60 - 300 + 35);
  // 01:12 belongs to the trading day of the 4th, the night session that began on it.
  EXPECT_EQ(MinuteKeyOfSec(night, 5), 3040000 + 60 - 300 + 1440 + 10);
  // 04:59 is the last minute of the day before, 1439, so the key goes back to 28 February; a
  // minute later, at 05:00, a new day starts at 0.
  EXPECT_EQ(MinuteKeyOfSec(At(2026, 3, 1, 4, 59), 1), 2280000 + 4 * 60 - 300 + 1440 + 59);  // over a month's end
  EXPECT_EQ(MinuteKeyOfSec(At(2026, 3, 5, 5, 0), 5), 3050000);
  // The low five bits of a DOS time hold the seconds, and the shift drops them.
  EXPECT_EQ(CompactTimeOfSec(evening), platform::DateTimeToDos(platform::EncodeDateTime(2026, 3, 4, 21, 37, 0, 0)) >> 5);
  EXPECT_EQ(CompactTimeOfSec(At(1950, 1, 1, 9, 0)), 0u);  // before DOS dates
  // The shift stops at either end of the unsigned range; a wrapped result would land at the far
  // end of time.
  EXPECT_EQ(ShiftSeconds(10, -3600), 0u);
  EXPECT_EQ(ShiftSeconds(0xFFFFFFF0u, 3600), 0xFFFFFFFFu);
}

// Sets only the time, at offset 0, and the close, at offset 16. The close serves as a label that
// tells which bar came through.
std::string Bar(uint32_t time, int32_t close) {
  std::string bar(kBar20Bytes, '\0');
  std::memcpy(bar.data(), &time, 4);
  std::memcpy(bar.data() + 16, &close, 4);
  return bar;
}

TEST(To19HistoryTest, BarRepliesKeepWholeBarsWithinTheAskedSize) {
  const uint32_t first = At(2026, 3, 4, 0, 0);
  std::string stream;
  for (int i = 0; i < 20; ++i) stream += Bar(first + static_cast<uint32_t>(i) * 86400, 100 + i);
  // A range counted back from the end names the block that starts that far before the end:
  // the newest bars for the first block (today's, which a read adds after the bars asked
  // for, among them), an older block for each further one, what is left of it when the
  // stream does not reach back so far; one from the start keeps the first bars.
  struct Case {
    // Both are in bytes at 40 a bar, and odd bytes are dropped: 415 counts as 10 bars and 30 as
    // none. A range end of 0 or below sets no limit.
    int32_t rangeStart, rangeEnd;
    size_t extra;  // bytes of a partial bar after the stream
    size_t bars;
    // Closes are 100 plus the position in the stream. For -600 and 200 the block starts 15 bars
    // before the end and holds 5, so it begins at 105. For -1200 and 800 it would start 30 bars
    // back; the stream has only 20, so the 10 oldest are left.
    int32_t firstClose;
  } cases[] = {{-400, 400, 0, 10, 110},  {-800, 400, 0, 10, 100},   {-600, 200, 0, 5, 105},  {-800, 0, 0, 20, 100},
               {-800, 415, 0, 10, 100},  {-800, 0, 17, 20, 100},    {-800, 30, 0, 0, 0},     {-800, -40, 0, 20, 100},
               {-400, 400, 17, 10, 110}, {0, 400, 0, 10, 100},      {-1200, 800, 0, 10, 100}, {-1600, 400, 0, 0, 0},
               {-4000, 4000, 0, 20, 100}, {INT32_MIN, INT32_MAX, 0, 20, 100}, {-415, 400, 0, 10, 110}};
  for (const Case& c : cases) {
    const auto request = Request(channel::ccDayBars, 1, 0, c.rangeStart, c.rangeEnd);
    const std::string reply = ConvertHistoryReply(kPeriodDay, request, stream + std::string(c.extra, '\x7F'), 0, NightDay);
    // A block without bars gives an empty string, not a header on its own.
    if (c.bars == 0) {
      EXPECT_TRUE(reply.empty()) << c.rangeEnd;
      continue;
    }
    ASSERT_EQ(reply.size(), 32 + c.bars * kBar20Bytes) << c.rangeStart << ".." << c.rangeEnd << "/" << c.extra;
    EXPECT_EQ(std::memcmp(reply.data(), &request, 32), 0);
    for (size_t i = 0; i < c.bars; ++i) {
      int32_t key = 0, close = 0;
      std::memcpy(&key, reply.data() + 32 + i * kBar20Bytes, 4);
      std::memcpy(&close, reply.data() + 32 + i * kBar20Bytes + 16, 4);
      const int32_t expected = c.firstClose + static_cast<int32_t>(i);
      EXPECT_EQ(close, expected) << c.rangeStart << ".." << c.rangeEnd;
      // The close gives back the bar's position and so its day, which ties each key to its own
      // bar. Bars stamped at midnight keep their calendar date, even on the weekend days of this
      // run.
      EXPECT_EQ(key, DateNumberOfSec(first + static_cast<uint32_t>(expected - 100) * 86400));
    }
  }
}

// A minute bar of the service is stamped with the end of its span; protocol 1.9 keys a
// span by its start, as the client's own bars of live quotes do.
TEST(To19HistoryTest, MinuteBarsAreKeyedByTheSpanTheyEnd) {
  auto compact = [](int hour, int minute) {
    return static_cast<int32_t>(platform::DateTimeToDos(platform::EncodeDateTime(2026, 3, 4, hour, minute, 0, 0)) >> 5);
  };
  // Holds for times from 05:00 on, as all the cases here are; earlier ones would need the day
  // before and 1440 minutes more.
  auto minuteKey = [](int hour, int minute) { return 3040000 + hour * 60 - 300 + minute; };
  struct Case {
    uint8_t period;
    uint32_t time;
    // Seconds added to a minute bar's stamp before it is keyed: 10:05 with -3600 becomes 09:05,
    // the end of the span keyed 09:00. A day bar stamped at midnight is not moved by it.
    int64_t zoneShift;
    int32_t key;
  } cases[] = {
      {kPeriodOneMinute, At(2026, 3, 4, 9, 1), 0, compact(9, 0)},
      {kPeriodOneMinute, At(2026, 3, 4, 11, 30), 0, compact(11, 29)},
      {kPeriodFiveMinute, At(2026, 3, 4, 9, 5), 0, minuteKey(9, 0)},
      {kPeriodFiveMinute, At(2026, 3, 4, 13, 35), 0, minuteKey(13, 30)},
      // The last bar put back to the end of its price's minute, inside its span.
      {kPeriodFiveMinute, At(2026, 3, 4, 13, 47), 0, minuteKey(13, 45)},
      // An hour west of the market: the span 10:00-10:05 is 09:00-09:05.
      {kPeriodFiveMinute, At(2026, 3, 4, 10, 5), -3600, minuteKey(9, 0)},
      {kPeriodDay, At(2026, 3, 4, 0, 0), 0, 20260304},
      // A day bar keeps its day west of the market, and one stamped at a night's time is the
      // trading day the night opened: Wednesday's night is Thursday's, Friday's Monday's.
      {kPeriodDay, At(2026, 3, 4, 0, 0), -8 * 3600, 20260304},
      {kPeriodDay, At(2026, 3, 4, 21, 3), 0, 20260305},
      {kPeriodDay, At(2026, 3, 6, 21, 3), 0, 20260309},
      {kPeriodDay, At(2026, 3, 7, 0, 30), 3600, 20260309},
  };
  for (const Case& c : cases) {
    // The request type is the same for every case, so the kind of key can only come from the
    // period argument.
    const std::string reply = ConvertHistoryReply(c.period, Request(channel::ccMinuteKLines, 1), Bar(c.time, 1), c.zoneShift, NightDay);
    ASSERT_EQ(reply.size(), 32 + kBar20Bytes);
    int32_t key = 0;
    std::memcpy(&key, reply.data() + 32, 4);
    EXPECT_EQ(key, c.key) << int{c.period} << " " << Sec1900ToText(c.time, true);
  }
}

TEST(To19HistoryTest, TickAndMinuteRecordsBecomeTickRecordsWithoutPartialOnes) {
  for (const auto& [period, size] : {std::pair{kPeriodTicks, kTickRecord20Bytes}, std::pair{kPeriodMinuteData, kMinuteRecord20Bytes}}) {
    std::string stream;
    for (int i = 0; i < 3; ++i) {
      // Ticks and minute records differ in size but agree in the fields written here: the time,
      // three 32-bit values from offset 4 and three 16-bit offsets from 16.
      std::string record(size, '\0');
      const uint32_t time = At(2026, 3, 4, 9, i);
      const int32_t values[] = {1000 + i, 50, 3500};
      const int16_t offsets[] = {-2, 1, 3};
      std::memcpy(record.data(), &time, 4);
      std::memcpy(record.data() + 4, values, 12);
      std::memcpy(record.data() + 16, offsets, 6);
      stream += record;
    }
    // A tail one byte short of a whole record must be left out, not read past its end.
    stream += std::string(size - 1, '\x55');
    const std::string reply = ConvertHistoryReply(period, Request(channel::ccTradeData, 1), stream, 0, NightDay);
    ASSERT_EQ(reply.size(), 32 + 3 * sizeof(channel::TTickRecord)) << int(period);
    channel::TTickRecord tick{};
    std::memcpy(&tick, reply.data() + 32 + 2 * sizeof tick, sizeof tick);
    // The third record, at 09:02, is 242 minutes after 05:00.
    EXPECT_EQ(+tick.AxisMinute, 4 * 60 + 2);
    EXPECT_EQ(+tick.TickVolume, 1002);
    EXPECT_EQ(+tick.TickLast, 3500);
    EXPECT_EQ(+tick.SettleOffset, -2);
    EXPECT_EQ(+tick.AskOffset, 3);
    EXPECT_TRUE(ConvertHistoryReply(period, Request(channel::ccTradeData, 1), stream.substr(0, size - 1), 0, NightDay).empty());
  }
}

// The title field runs from offset 8 to 129 and the address field from there to 280. Text that
// fills its field has no closing NUL, so a reader must stop at the field's length.
std::string NewsEntry(uint32_t kind, uint32_t time, const std::string& title, const std::string& url) {
  std::string entry(kNewsEntryBytes, '\0');
  std::memcpy(entry.data(), &kind, 4);
  std::memcpy(entry.data() + 4, &time, 4);
  std::memcpy(entry.data() + 8, title.data(), std::min<size_t>(title.size(), 121));
  std::memcpy(entry.data() + 129, url.data(), std::min<size_t>(url.size(), 151));
  return entry;
}

TEST(To19HistoryTest, NewsListsNumberAtMostAThousandLinesAndListOnlyWebAddresses) {
  test::TempFolder folder;
  const uint32_t time = At(2026, 3, 4, 14, 30);
  std::string stream = NewsEntry(1, time, "Copper up", "http://n.example/0");
  stream += NewsEntry(4, time, std::string(121, 'T'), std::string(151, 'u'));  // no NULs
  stream += NewsEntry(9, time, "Script", "javascript:alert(1)");
  // Brings the list to 1005 entries, five more than three-digit numbers can count.
  for (int i = 3; i < 1005; ++i) stream += NewsEntry(0, time, "n" + std::to_string(i), "https://n.example/" + std::to_string(i));
  const auto request = Request(channel::ccNewsMenu, 0);
  const auto file = folder.Path() / "News" / "NewsURL.ini";
  const std::string reply = ProcessNewsList(request, stream, file);
  ASSERT_GT(reply.size(), 32u);
  const std::string lines = reply.substr(32);
  EXPECT_TRUE(lines.starts_with("000   " + platform::Utf8ToGbk("金属资讯") + ":Copper up"));
  const size_t second = lines.find("\r\n") + 2;
  // Three digits, three spaces, four GBK characters of two bytes, a colon and 61 bytes of title
  // make 76, where the date starts. The 121-byte title is cut to fit.
  EXPECT_EQ(lines.substr(second, 3 + 3 + 8 + 1 + 61), "001   " + platform::Utf8ToGbk("财经资讯") + ":" + std::string(61, 'T'));
  EXPECT_EQ(lines.substr(second + 76, 12), "03-04  14:30");
  size_t count = 0;
  for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) ++count;
  EXPECT_EQ(count, 1000u);
  // The first line has no line break before it, so a match could only be a second 000.
  EXPECT_EQ(lines.find("\r\n000 ", 1), std::string::npos) << "a number came round";
  const std::string urls = folder.Read("News/NewsURL.ini");
  // An address that is not a web one leaves its number with an empty value, so the numbers in the
  // file still match the lines of the list.
  EXPECT_TRUE(urls.starts_with("[NewsURL]\r\n0=http://n.example/0\r\n1=\r\n2=\r\n3=https://n.example/3\r\n"));
  EXPECT_NE(urls.find("999=https://n.example/999\r\n"), std::string::npos);
  EXPECT_EQ(urls.find("1000="), std::string::npos);
  EXPECT_TRUE(ProcessNewsList(request, std::string(100, 'x'), folder.Path() / "none.ini").empty());
}

}  // namespace
}  // namespace qerno::service
