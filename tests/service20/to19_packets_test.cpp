/*
 * Checks the datagrams built for protocol 1.9 byte by byte: quote batches, quote and depth
 * packets, server information and news lines, along with the decoding of news payloads and the
 * ring of news addresses. The helpers make ticks, code maps and raw payloads; a test passes them
 * to a builder or decoder and reads the result back at fixed offsets, so a moved field fails here.
 * The batch builders also take a sequence counter by reference and advance it once for each batch.
 * Tests share no state: each one that needs a map, counter or ring makes its own.
 */
#include "service20/adapter/to19_packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_records.h"
#include "service20/adapter/old_code_map.h"

namespace qerno::service {
namespace {

// The market sits in the low 16 bits and the code in the high 16, so Id(5, 1) is 0x00010005.
uint32_t Id(uint16_t market, uint16_t code) { return (static_cast<uint32_t>(code) << 16) | market; }

// Instruments (5, c) for c = 0..n-1 stand for protocol 1.9 indexes 0..n-1.
void MapOf(TOldCodeMap& map, uint16_t count) {
  std::string bytes;
  for (uint16_t code = 0; code < count; ++code) {
    // Zeroed for each record, so the bytes other than market (offset 2) and code (offset 4) are 0.
    // Records are appended in code order, which makes a record's position equal to its code.
    char record[kOldCodeRecordBytes] = {};
    const uint16_t market = 5;
    std::memcpy(record + 2, &market, 2);
    std::memcpy(record + 4, &code, 2);
    bytes.append(record, sizeof record);
  }
  map.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Copies the bytes because a field's offset need not be aligned. There is no bounds check: the
// datagram must hold at least at + 2 bytes.
uint16_t U16At(const TDatagram& d, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, d.data() + at, 2);
  return v;
}

// Splits a batch into its 16-byte head (item count at offset 10) and 10-byte items, so 80 items
// make 816 bytes. The checks are EXPECT, not ASSERT, because ASSERT can't be used in a function
// that returns a value.
std::vector<channel::TQuoteUpdateItem> ItemsOf(const TDatagram& batch) {
  EXPECT_EQ(U16At(batch, 0), 1);
  EXPECT_EQ(U16At(batch, 2), 100);
  const size_t count = U16At(batch, 10);
  EXPECT_EQ(batch.size(), 16 + 10 * count);
  std::vector<channel::TQuoteUpdateItem> items(count);
  std::memcpy(items.data(), batch.data() + 16, 10 * count);
  return items;
}

TRealItem Tick(uint16_t code, uint8_t hour, uint8_t minute, uint8_t field, int32_t value) {
  return TRealItem{Id(5, code), hour, minute, 0, field, value};
}

TEST(To19PacketsTest, TicksBecomeBatchesOfEightyInMappedInstrumentsOnly) {
  TOldCodeMap map;
  MapOf(map, 100);
  std::vector<TRealItem> ticks;
  // One tick more than a batch holds, so the split must be 80 and 1.
  for (int i = 0; i < 81; ++i) ticks.push_back(Tick(static_cast<uint16_t>(i), 10, 0, 9, 1000 + i));
  ticks.push_back(TRealItem{Id(6, 1), 10, 0, 0, 9, 5});  // no protocol 1.9 index
  uint32_t sequence = 41;
  // The market's zone equals the local one (8), so hours pass through unchanged here.
  const auto batches = BuildQuoteBatches(ticks, map, 8, [](uint16_t, uint16_t) { return 8; }, sequence);
  ASSERT_EQ(batches.size(), 2u);
  // Every batch has a number of its own: the main window applies a number once.
  uint32_t numbers[2] = {};
  std::memcpy(&numbers[0], batches[0].data() + 12, 4);
  std::memcpy(&numbers[1], batches[1].data() + 12, 4);
  EXPECT_EQ(numbers[0], 42u);
  EXPECT_EQ(numbers[1], 43u);
  // The counter is raised before it is written: starting at 41, the batches carry 42 and 43, and
  // the caller is left with the last number used.
  EXPECT_EQ(sequence, 43u);
  const auto first = ItemsOf(batches[0]);
  const auto second = ItemsOf(batches[1]);
  ASSERT_EQ(first.size(), 80u);
  ASSERT_EQ(second.size(), 1u);
  // Unary plus passes EXPECT_EQ a promoted copy instead of a reference to the record's field, and
  // makes byte-wide fields print as numbers.
  EXPECT_EQ(+second[0].CodeIndex, 80);
  EXPECT_EQ(+second[0].FieldId, 20);  // last price
  EXPECT_EQ(+second[0].Value, 1080);
  // Trading minutes count from 05:00, so 10:00 is (10 - 5) * 60 = 300.
  EXPECT_EQ(+second[0].Minute, 5 * 60);
  // Without ticks there is no batch, and no number may be used up.
  EXPECT_TRUE(BuildQuoteBatches({}, map, 8, {}, sequence).empty());
  EXPECT_EQ(sequence, 43u);
}

TEST(To19PacketsTest, ServerTimesMoveToOurZoneAndImpossibleTimesAreDropped) {
  TOldCodeMap map;
  MapOf(map, 4);
  // A market one hour east of us: 23:07 there is 22:07 here, trading minute 17 * 60 + 7.
  // A market one hour west: 23:30 there is 00:30 here, in the night session.
  std::vector<TRealItem> ticks = {Tick(0, 23, 7, 9, 1), Tick(1, 23, 30, 9, 2), Tick(2, 25, 0, 9, 3),
                                  Tick(2, 10, 61, 9, 4), Tick(3, 4, 59, 200, 5)};
  // Hour, minute and instrument of this tick are valid, so only the second can get it dropped.
  // With hour 25 and minute 61 above, three of the five ticks go.
  ticks[4].Second = 60;
  const auto zone = [](uint16_t, uint16_t code) { return code == 0 ? 9 : 7; };
  uint32_t sequence = 0;
  const auto batches = BuildQuoteBatches(ticks, map, 8, zone, sequence);
  ASSERT_EQ(batches.size(), 1u);
  const auto items = ItemsOf(batches[0]);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(+items[0].Minute, 17 * 60 + 7);
  // Half past midnight belongs to the end of the trading day: 24 - 5 = 19 hours after 05:00.
  EXPECT_EQ(+items[1].Minute, 19 * 60 + 30);
  // A hostile zone still lands on an hour of the day.
  const auto odd = ItemsOf(BuildQuoteBatches(std::vector<TRealItem>{Tick(0, 12, 0, 77, 1)}, map, 8,
                                             [](uint16_t, uint16_t) { return -1000; }, sequence)[0]);
  EXPECT_LT(+odd[0].Minute, 1440);
  // A field id without a counterpart does not drop the tick; it goes out under the unknown id.
  EXPECT_EQ(+odd[0].FieldId, kUnknownField19);
}

// Every hour of the day, moved from markets of every real zone (and some no zone is) to
// ours, lands on the trading minute of the hour of our day it names; instruments of two
// zones take turns, so the zone changes at every tick.
TEST(To19PacketsTest, EveryHourOfEveryZoneLandsOnItsTradingMinute) {
  TOldCodeMap map;
  MapOf(map, 24);
  std::vector<int> zones;
  for (int zone = -12; zone <= 14; ++zone) zones.push_back(zone);
  for (int zone : {24, 37, -25, -1000, INT32_MAX, INT32_MIN}) zones.push_back(zone);
  for (const int local : {8, 0, -5}) {
    for (size_t z = 0; z < zones.size(); ++z) {
      const int even = zones[z];
      // The 33 zones are all different, so the one seven places on, wrapping at the end, is never
      // the same as even.
      const int odd = zones[(z + 7) % zones.size()];
      std::vector<TRealItem> ticks;
      for (int hour = 0; hour < 24; ++hour) {
        ticks.push_back(Tick(static_cast<uint16_t>(hour), static_cast<uint8_t>(hour), 59, 9, hour));
      }
      const auto zone = [&](uint16_t, uint16_t code) { return code % 2 == 0 ? even : odd; };
      uint32_t sequence = 0;
      const auto batches = BuildQuoteBatches(ticks, map, local, zone, sequence);
      ASSERT_EQ(batches.size(), 1u);
      const auto items = ItemsOf(batches[0]);
      ASSERT_EQ(items.size(), 24u);
      for (int hour = 0; hour < 24; ++hour) {
        // 64 bits wide, because subtracting INT32_MIN would overflow an int.
        const int64_t itsZone = hour % 2 == 0 ? even : odd;
        // In C++ the remainder keeps the sign of the dividend, so 24 is added before the second
        // one. Hour 3 in zone 14 with local 8 gives -3, then 21, which is trading hour 16 and
        // minute 16 * 60 + 59 = 1019.
        const auto here = static_cast<int>(((hour + local - itsZone) % 24 + 24) % 24);
        const int fromFive = here >= 5 ? here - 5 : here + 19;
        EXPECT_EQ(+items[static_cast<size_t>(hour)].Minute, fromFive * 60 + 59)
            << "hour " << hour << " zone " << itsZone << " local " << local;
      }
    }
  }
}

// The live road keeps its batches' storage between calls: a later, smaller call writes the
// same batches as a fresh build, with instruments of two zones taking turns.
TEST(To19PacketsTest, BatchesWrittenIntoKeptStorageMatchFreshOnes) {
  TOldCodeMap map;
  MapOf(map, 100);
  std::vector<TRealItem> many;
  for (int i = 0; i < 81; ++i) many.push_back(Tick(static_cast<uint16_t>(i), 10, 0, 9, i));
  const std::vector<TRealItem> few = {Tick(0, 23, 7, 9, 1), Tick(1, 23, 7, 9, 2), Tick(2, 23, 7, 9, 3)};
  const auto zone = [](uint16_t, uint16_t code) { return code % 2 == 0 ? 9 : 7; };
  std::vector<TDatagram> kept;
  std::vector<int> indexes;
  uint32_t sequence = 0;
  ASSERT_EQ(BuildQuoteBatchesInto(many, map, 8, zone, sequence, kept, indexes), 2u);
  // The first call left 80 items in kept[0]; this one must shrink that batch to 16 + 3 * 10 = 46
  // bytes, with nothing of the old items behind them.
  ASSERT_EQ(BuildQuoteBatchesInto(few, map, 8, zone, sequence, kept, indexes), 1u);
  // The two calls above used numbers 1, 2 and 3. Starting the fresh build at 2 gives its batch
  // number 3 as well, so whole datagrams can be compared.
  uint32_t fresh = 2;
  const auto expected = BuildQuoteBatches(few, map, 8, zone, fresh);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(kept[0], expected[0]);
  const auto items = ItemsOf(kept[0]);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(+items[0].Minute, 17 * 60 + 7);  // 23:07 an hour east of us is 22:07 here
  EXPECT_EQ(+items[1].Minute, 19 * 60 + 7);  // an hour west: 00:07 here
  EXPECT_EQ(+items[2].Minute, 17 * 60 + 7);
}

TEST(To19PacketsTest, PriceRecordsGoOutAsQuoteAndDepthPacketsOfEight) {
  // Nine prices overflow one group of eight, so a second quote and depth pair carries the ninth
  // alone.
  std::vector<TIndexedPrice> prices(9);
  for (size_t i = 0; i < prices.size(); ++i) {
    TPriceRecord& p = prices[i].price;
    prices[i].oldIndex = static_cast<uint16_t>(100 + i);
    // Above INT32_MAX, so a time handled as signed on the way would show.
    p.Time = 3'900'000'000u + static_cast<uint32_t>(i);
    p.Open = 11;
    p.Last = 15;
    p.SellVolume = 24;
    p.LastVolume = 25;
    p.OpenInterestChange = -26;
    p.PrevOpenInterest = 27;
    p.Bid4 = 41;
    p.BidVol5 = 44;
    p.Ask4 = 51;
    p.AskVol5 = 54;
  }
  const auto packets = BuildQuoteRecordPackets(prices);
  ASSERT_EQ(packets.size(), 4u);
  const uint16_t commands[] = {54, 56, 54, 56};
  const size_t counts[] = {8, 8, 1, 1};
  for (size_t k = 0; k < packets.size(); ++k) {
    const size_t record = commands[k] == 54 ? sizeof(channel::TQuoteRecord) : sizeof(channel::TDepthRecord);
    EXPECT_EQ(U16At(packets[k], 0), commands[k]);
    // The length at offset 18 counts the records only, without the 20-byte head.
    EXPECT_EQ(U16At(packets[k], 18), counts[k] * record);
    EXPECT_EQ(packets[k].size(), 20 + counts[k] * record);
  }
  channel::TQuoteRecord quote{};
  std::memcpy(&quote, packets[2].data() + 20, sizeof quote);
  EXPECT_EQ(+quote.CodeIndex, 108);
  // The status is the character '0', not a zero byte.
  EXPECT_EQ(+quote.Status, '0');
  EXPECT_EQ(+quote.Open, 11);
  EXPECT_EQ(+quote.Last, 15);
  EXPECT_EQ(+quote.OuterVolume, 24);
  EXPECT_EQ(+quote.LastVolume, 25);
  EXPECT_EQ(+quote.LastOIChange, -26);
  EXPECT_EQ(+quote.PrevOpenInterest, 27);
  channel::TDepthRecord depth{};
  std::memcpy(&depth, packets[3].data() + 20, sizeof depth);
  // The depth record's first two places take levels 4 and 5; the ask place after them stays zero.
  EXPECT_EQ(+depth.Bid[0].Price, 41);
  EXPECT_EQ(+depth.Bid[1].Volume, 44);
  EXPECT_EQ(+depth.Ask[0].Price, 51);  // ask levels 4 and 5 have their own bytes
  EXPECT_EQ(+depth.Ask[1].Volume, 54);
  EXPECT_EQ(+depth.Ask[2].Price, 0);
  EXPECT_EQ(+depth.UpdateTime, 3'900'000'008u);
  EXPECT_EQ(+depth.CodeIndex, 108);
}

TEST(To19PacketsTest, ServerInformationCarriesTheRequestValueAndBothTimes) {
  const TDatagram packet = BuildServerInfoPacket(-7, 45000.5, 45001.25);
  ASSERT_EQ(packet.size(), 40u);
  int32_t value = 0, length = 0, build = 0;
  double written = 0, server = 0;
  std::memcpy(&value, packet.data() + 4, 4);
  std::memcpy(&length, packet.data() + 14, 4);
  std::memcpy(&build, packet.data() + 20, 4);
  std::memcpy(&written, packet.data() + 24, 8);
  std::memcpy(&server, packet.data() + 32, 8);
  EXPECT_EQ(U16At(packet, 0), 998);
  EXPECT_EQ(value, -7);
  // The length at offset 14 covers the whole datagram, while the one at 18 covers only the 20
  // bytes after the head: 4 for an integer and 8 for each time.
  EXPECT_EQ(length, 40);
  EXPECT_EQ(U16At(packet, 18), 20);
  EXPECT_EQ(build, 1302);
  // Both times are exact in binary, so comparing doubles for equality is sound.
  EXPECT_EQ(written, 45000.5);
  EXPECT_EQ(server, 45001.25);
}

// Builds a 22-byte head followed by the body. The lengths are written as given and never taken
// from the body, so a test can make them disagree with it.
std::vector<uint8_t> Push104(uint32_t kind, uint16_t titleLen, uint16_t urlLen, const std::string& body,
                             double time = 46000.5) {
  std::vector<uint8_t> p(22, 0);
  std::memcpy(p.data() + 6, &kind, 4);
  std::memcpy(p.data() + 10, &titleLen, 2);
  std::memcpy(p.data() + 12, &urlLen, 2);
  std::memcpy(p.data() + 14, &time, 8);
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

std::vector<uint8_t> Notice131(uint32_t values, uint16_t titleLen, uint16_t urlLen, const std::string& body,
                               uint32_t kind = 2) {
  std::vector<uint8_t> p(24, 0);
  std::memcpy(p.data() + 6, &values, 4);
  std::memcpy(p.data() + 10, &titleLen, 2);
  std::memcpy(p.data() + 12, &urlLen, 2);
  const double time = 46000.75;
  std::memcpy(p.data() + 16, &time, 8);
  // At most one kind value is written, however many the count claims, so a large count points far
  // beyond the payload.
  if (values > 0) p.insert(p.end(), reinterpret_cast<uint8_t*>(&kind), reinterpret_cast<uint8_t*>(&kind) + 4);
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

TEST(To19PacketsTest, NewsPayloadsWhoseCountsOverrunThemAreRefused) {
  // The title takes 5 bytes and the address 18, which together fill the body exactly; an address
  // length of 19 overruns it by one.
  const std::string body = "Titlehttp://n.example/1";
  const auto push = DecodeNewsPush(Push104(3, 5, 18, body));
  ASSERT_TRUE(push);
  EXPECT_EQ(+push->kind, 3u);
  EXPECT_EQ(push->title, "Title");
  EXPECT_EQ(push->url, "http://n.example/1");
  const auto notice = DecodeNewsNotice(Notice131(1, 5, 18, body));
  ASSERT_TRUE(notice);
  EXPECT_EQ(+notice->kind, 2u);
  EXPECT_EQ(notice->url, "http://n.example/1");

  // Besides the overruns, a payload shorter than its head and times that are not a number or far
  // outside the range of dates must be refused.
  const std::vector<std::vector<uint8_t>> pushes = {
      {1, 2, 3},
      Push104(3, 5, 19, body),
      Push104(3, 0xFFFF, 0xFFFF, body),
      Push104(3, 5, 18, body, std::numeric_limits<double>::quiet_NaN()),
      Push104(3, 5, 18, body, 1e300),
  };
  for (const auto& p : pushes) EXPECT_FALSE(DecodeNewsPush(p)) << p.size();
  const std::vector<std::vector<uint8_t>> notices = {
      Notice131(0, 5, 18, body),           // no kind value
      Notice131(0x40000000, 5, 18, body),  // 4e would wrap in 32 bits
      Notice131(1, 5, 19, body),
      std::vector<uint8_t>(23, 0),
  };
  for (const auto& p : notices) EXPECT_FALSE(DecodeNewsNotice(p)) << p.size();
}

TEST(To19PacketsTest, NewsLinesAreCutWithinTheirWidthsAndNeverInsideACharacter) {
  TDateTime time = 0;
  ASSERT_TRUE(platform::TryEncodeDate(2026, 3, 4, time));
  time += platform::EncodeTime(9, 5, 0, 0);
  const std::string line = NewsLineText(7, 4, "Copper", time);
  // Title and padding together take 61 bytes, 6 for Copper and 55 spaces, which keeps the date in
  // its column.
  EXPECT_EQ(line, "007   " + platform::Utf8ToGbk("财经资讯") + ":" + "Copper" + std::string(55, ' ') + "03-04  09:05");

  // A 200-byte title of double-byte characters behind an odd-length prefix.
  std::string title = "x";
  while (title.size() < 200) title += platform::Utf8ToGbk("铜");
  const std::string longLine = NewsLineText(12, 1, title, time);
  const TDatagram packet = BuildNewsPacket(longLine);
  // A 10-byte head and a text field of 128 bytes, however long the line is.
  ASSERT_EQ(packet.size(), 138u);
  EXPECT_EQ(U16At(packet, 0), 102);
  const std::string text(reinterpret_cast<const char*>(packet.data()) + 10);
  EXPECT_LE(text.size(), 128u);
  EXPECT_TRUE(longLine.starts_with(text));
  // Cutting at the text's own length changes nothing unless its last byte is half of a character.
  EXPECT_EQ(platform::CutGbk(text, text.size()).size(), text.size()) << "a character was split";
  EXPECT_EQ(platform::GbkToUtf8(text).find('?'), std::string::npos);
}

TEST(To19PacketsTest, NewsNumbersKeepTheirAddressesAndOnlyWebAddressesOpen) {
  TNewsUrlRing ring;
  EXPECT_EQ(ring.Add("http://n.example/0"), 0u);
  // A refused address still takes a number and reads back as an empty string, so the numbers after
  // it do not shift.
  EXPECT_EQ(ring.Add("javascript:alert(1)"), 1u);
  EXPECT_EQ(ring.Add("file:///etc/passwd"), 2u);
  // The scheme is matched without regard to case, and the address is kept as written.
  EXPECT_EQ(ring.Add("HTTPS://n.example/3"), 3u);
  EXPECT_EQ(ring.Add("http://n.example/a b"), 4u);
  EXPECT_EQ(ring.Get(0), "http://n.example/0");
  EXPECT_EQ(ring.Get(1), "");
  EXPECT_EQ(ring.Get(2), "");
  EXPECT_EQ(ring.Get(3), "HTTPS://n.example/3");
  EXPECT_EQ(ring.Get(4), "");
  for (int i = 5; i < 1000; ++i) ring.Add("http://n.example/" + std::to_string(i));
  EXPECT_EQ(ring.Get(999), "http://n.example/999");
  // The 1001st item takes number 0 again; the numbers of the others stay.
  EXPECT_EQ(ring.Add("http://n.example/1000"), 0u);
  EXPECT_EQ(ring.Get(0), "http://n.example/1000");
  EXPECT_EQ(ring.Get(998), "http://n.example/998");
  // Numbers outside 0 to 999 are not wrapped: 1000 gives an empty string although number 0 holds
  // an address.
  for (int64_t index : {int64_t{-1}, int64_t{1000}}) EXPECT_EQ(ring.Get(index), "") << index;
}

}  // namespace
}  // namespace qerno::service
