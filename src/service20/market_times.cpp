/*
 * Answers when markets trade: which minutes and days are open, which trading day a moment belongs
 * to, and what time it is in a market's zone. Moments are seconds since 1900 and session bounds
 * are minutes of the day. The list loads its items from a binary image and finds them by market
 * and key, falling back to the entry for the whole market. Look-ups hand out shared items, so a
 * caller can finish with one while a reload replaces the list. The list's lock_ guards the items,
 * index, version and offset function, and is released before an offset function is called or a
 * file is written.
 */
#include "service20/market_times.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "platform/atomic_file.h"
#include "platform/market_clock.h"
#include "service20/sec1900_clock.h"
#include "service20/service_utils.h"

namespace qerno::service {
namespace {

// 65,535 items and a day list of a few thousand holidays stay far below this.
constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;

// Moves a moment in the minute just before trading to the opening itself. For a session from
// 09:30, 09:29:40 gives 09:30:00, while 09:28:59 gives nothing because 09:29 does not trade
// either. A moment already in trading time also gives nothing.
std::optional<uint32_t> AuctionOpeningOf(const TMarTradeItem& item, uint32_t seconds) {
  if (item.IsTradingTime(seconds)) return std::nullopt;
  const uint32_t next = Sec1900FloorMinute(seconds) + 60;
  // The first test catches the 32-bit sum wrapping round at the end of the range.
  if (next < seconds || next > kMaxSec1900 || !item.IsTradingTime(next)) return std::nullopt;
  return next;
}

uint32_t ClampSeconds(int64_t seconds) {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(seconds, 0, std::numeric_limits<uint32_t>::max()));
}

// Copies byte by byte because values in an image, such as the version at offset 2, need not be
// aligned for a 32-bit read.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

int64_t SteadyUtcSec1900() {
  // 1900-01-01 to 1970-01-01: 25,567 days.
  constexpr int64_t kUnixEpochSec1900 = 2208988800;
  return static_cast<int64_t>(std::floor(platform::SteadyUtcSeconds())) + kUnixEpochSec1900;
}

uint32_t DateTimeNear(uint32_t now, int hour, int minute, int second) {
  const int64_t timeOfDay = int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  // Yesterday's, today's or tomorrow's: whichever lies nearest the clock. A push stamped
  // before midnight and handled after it is of the day before, one a server stamped a few
  // seconds past midnight before ours got there of the day after.
  const int64_t today = int64_t{Sec1900FloorDay(now)} + timeOfDay;
  // At 00:00:05 a push stamped 23:59:58 lies 86,393 seconds ahead as today's but only 7 seconds
  // back as yesterday's, so yesterday's wins. The comparison is strict, so an exact tie of twelve
  // hours stays with today.
  int64_t best = today;
  for (const int64_t candidate : {today - int64_t{kSecondsPerDay}, today + int64_t{kSecondsPerDay}}) {
    if (std::llabs(candidate - int64_t{now}) < std::llabs(best - int64_t{now})) best = candidate;
  }
  // On the very first day yesterday's candidate is negative, which is why the arithmetic is signed
  // and clamped only here.
  return ClampSeconds(best);
}

// A null item is allowed and is treated as default trading hours.
uint32_t TradingDayOfSec(const TMarTradeItem* item, uint32_t seconds) {
  return TradingDayOfSec(item ? item->TradingHours() : platform::TTradingHours{}, seconds);
}

uint32_t TradingDayOfSec(const platform::TTradingHours& hours, uint32_t seconds) {
  const int32_t day = platform::TradingDayAt(hours, Sec1900ToDateTime(seconds));
  platform::TDateTime date = 0;
  // 0 means that no trading day was found, or that its number does not form a date.
  if (day == 0 || !platform::NumberToDate(day, date)) return 0;
  return DateTimeToDaySec1900(date);
}

// ---- TMarTradeItem ----

bool TMarTradeItem::AddExceptionDay(uint32_t dayStart) {
  // Only exact day starts are accepted; a value with a time of day in it is refused, not rounded.
  if (dayStart % kSecondsPerDay != 0) return false;
  // Whole days of the date-time of the day's start: 1900-01-01 is day 2.
  if (!calendarDays_->Add(static_cast<int32_t>(dayStart / kSecondsPerDay) + 2)) return false;
  // Reached only when the calendar took the day, which keeps the two collections in step.
  dayOrder_.push_back(dayStart);
  return true;
}

// Packs the start into the low word and the end into the high word: 09:30 to 11:30 is 570 and 690,
// or 0x02B2023A. An index out of range gives 0.
uint32_t TMarTradeItem::GetSession(int i) const {
  if (i < 0 || i >= kSessionCount) return 0;
  const TSessionTimes& s = item_.Sessions[i];
  return static_cast<uint32_t>(s.Start) | (static_cast<uint32_t>(s.End) << 16);
}

// Any second of the day may be passed, since it is cut down to the day's start first.
bool TMarTradeItem::IsTradingDay(uint32_t dayStart) const {
  return platform::IsTradingDay(Sec1900ToDateTime(Sec1900FloorDay(dayStart)), item_.Weekend == 1, calendarDays_.get());
}

// NightStartMinute returns kMinutesPerDay when it finds no night session, so anything smaller is a
// real start.
bool TMarTradeItem::HasNightSession() const { return NightStartMinute() < kMinutesPerDay; }

platform::TTradingHours TMarTradeItem::TradingHours() const {
  // Minutes of the day to trading minutes (from 05:00).
  auto trading = [](int minuteOfDay) { return (minuteOfDay - 300 + kMinutesPerDay) % kMinutesPerDay; };
  platform::TTradingHours hours;
  hours.everyDay = item_.Weekend == 1;
  hours.exceptionDays = calendarDays_;
  const bool night = HasNightSession();
  for (const TSessionTimes& s : item_.Sessions) {
    // Sessions from 18:00 on are evening sessions; NightStartMinute supplies the earliest of them
    // below.
    if (!IsUsed(s) || s.Start >= 18 * 60) continue;
    // Before 05:00: a night's part after midnight, or a day that runs from midnight.
    if (s.Start < 5 * 60) {
      hours.fromMidnight = !night;
      continue;
    }
    // Keeps the earliest opening, a negative dayOpen meaning none yet. The comparison is in
    // minutes from 05:00, so 09:30 counts as 570 - 300 = 270.
    if (hours.dayOpen < 0 || trading(s.Start) < hours.dayOpen) hours.dayOpen = trading(s.Start);
  }
  // 21:00 is minute 1260 and becomes 960, which places the night after the day session in a day
  // running from 05:00.
  if (night) hours.nightOpen = trading(NightStartMinute());
  return hours;
}

int TMarTradeItem::NightStartMinute() const {
  int start = kMinutesPerDay;
  for (const TSessionTimes& s : item_.Sessions) {
    if (IsUsed(s) && s.Start >= 18 * 60) start = std::min<int>(start, s.Start);
  }
  return start;
}

// Both ends count as inside, so a session to 15:00 includes the whole minute 15:00; TradingSlot
// deals with that closing minute.
bool TMarTradeItem::InSession(int minuteOfDay) const {
  for (const TSessionTimes& s : item_.Sessions) {
    if (IsUsed(s) && s.Start <= minuteOfDay && minuteOfDay <= s.End) return true;
  }
  return false;
}

// Checks the time of day first and the calendar second. Daytime asks about its own date, whereas a
// night is judged by the evening on which it began.
bool TMarTradeItem::IsTradingTime(uint32_t seconds) const {
  const int minute = static_cast<int>(Sec1900MinuteOfDay(seconds));
  if (!InSession(minute)) return false;
  const bool night = minute >= 18 * 60 || minute < 5 * 60;
  if (!night) return IsTradingDay(Sec1900FloorDay(seconds));
  // A night trades on the evening it belongs to (its 05:00-to-05:00 day) when the calendar
  // has a night trade then: no night opens on a holiday's evening, nor on the evening
  // before one.
  const uint32_t evening = seconds >= 5 * 3600 ? Sec1900FloorDay(seconds - 5 * 3600) : 0;
  // Stepping back five hours puts both parts of a night on one date: Friday 21:00 becomes Friday
  // 16:00, and Saturday 01:00 becomes Friday 20:00. Moments in the first five hours of the range
  // use 0, because the unsigned subtraction would wrap.
  return platform::NightTradesAfter(TradingHours(), Sec1900ToDateTime(evening));
}

// Counts trading minutes elapsed, leaving out the breaks. With sessions 09:30 to 11:30 and 13:00
// to 15:00, 10:00 gives 30, while 11:30, 12:00 and 13:00 all give 120, and 14:00 gives 180. After
// the last session the result stays at the total, 240.
int TMarTradeItem::MinuteIndex(int minuteOfDay) const {
  int counted = 0;
  for (const TSessionTimes& s : item_.Sessions) {
    if (!IsUsed(s)) continue;
    if (minuteOfDay < s.Start) return counted;
    if (minuteOfDay <= s.End) return counted + minuteOfDay - s.Start;
    counted += s.End - s.Start;
  }
  return counted;
}

// Maps an index back to a minute of the day. As the close before a break and the opening after it
// share an index, the earlier one is returned: in the example of MinuteIndex, 120 gives 11:30 and
// 121 gives 13:01. Zero or less gives the first start, an index past the end gives the last close,
// and an item without used sessions gives -1.
int TMarTradeItem::MinuteAtIndex(int index) const {
  int counted = 0;
  int lastEnd = -1;
  for (const TSessionTimes& s : item_.Sessions) {
    if (!IsUsed(s)) continue;
    const int length = s.End - s.Start;
    if (index <= counted) return s.Start;
    if (index <= counted + length) return s.Start + (index - counted);
    counted += length;
    lastEnd = s.End;
  }
  return lastEnd;
}

int TMarTradeItem::SessionMinutes() const {
  int total = 0;
  for (const TSessionTimes& s : item_.Sessions) {
    // The closing minute adds nothing, so 09:30 to 11:30 counts 120 minutes, not 121.
    if (IsUsed(s)) total += s.End - s.Start;
  }
  return total;
}

bool TMarTradeItem::HasUsedSession() const {
  return std::any_of(std::begin(item_.Sessions), std::end(item_.Sessions), IsUsed);
}

// Looks only at the time of day: it stays true after the session has closed and does not consult
// the calendar.
bool TMarTradeItem::HasSessionBegun(int minuteOfDay) const {
  return std::any_of(std::begin(item_.Sessions), std::end(item_.Sessions),
                     [&](const TSessionTimes& s) { return IsUsed(s) && s.Start <= minuteOfDay; });
}

// ---- TMarTradeList ----

TMarTradeList::TMarTradeList(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
  std::error_code ec;
  if (fileName_.empty() || !std::filesystem::is_regular_file(fileName_, ec)) return;
  auto bytes = platform::ReadWholeFile(fileName_, kMaxFileBytes);
  if (!bytes || bytes->size() <= 5) return;
  LoadFromBuffer(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

// Parses into local containers and swaps them in under the lock at the end, so readers see either
// the old table or the new one and are not held up by the parsing. An image of the wrong size
// empties the table and returns -1.
int TMarTradeList::LoadFromBuffer(std::span<const uint8_t> image) {
  std::vector<std::shared_ptr<TMarTradeItem>> items;
  std::unordered_map<uint32_t, size_t> index;
  const size_t size = image.size();
  uint16_t count = 0;
  if (size >= kMarTimesHeaderSize) std::memcpy(&count, image.data(), sizeof count);
  // The size must be the header, the items it announces and whole days after them; a
  // version read from anything else would tell the server we hold a table we do not.
  const bool sizeValid = size >= kMarTimesHeaderSize && size % 4 == 2 &&
                         size >= kMarTimesHeaderSize + size_t{count} * sizeof(TMarTimesItem);
  if (!sizeValid) {
    std::lock_guard guard(lock_);
    items_.clear();
    index_.clear();
    version_ = 0;
    return -1;
  }
  const uint32_t version = ReadU32(image.data() + 2);
  const uint8_t* dayList = image.data() + kMarTimesHeaderSize + size_t{count} * sizeof(TMarTimesItem);
  // The days of all items follow the last item in one shared list. This counts the entries not yet
  // handed out and keeps the cursor inside the image.
  size_t daysLeft = (size - kMarTimesHeaderSize - size_t{count} * sizeof(TMarTimesItem)) / 4;
  for (size_t i = 0; i < count; ++i) {
    TMarTimesItem raw;
    std::memcpy(&raw, image.data() + kMarTimesHeaderSize + i * sizeof raw, sizeof raw);
    const size_t dayCount = raw.ExceptionDayCount;
    if (dayCount > daysLeft) break;
    // The cursor moves on before a composite item is skipped, otherwise the next item would read
    // that item's days. With day counts 2 and 3, the second item's days begin 8 bytes into the
    // list.
    const uint8_t* days = dayList;
    dayList += dayCount * 4;
    daysLeft -= dayCount;
    if (raw.Market == kCompositeMarket) continue;
    auto item = std::make_shared<TMarTradeItem>(raw);
    for (size_t d = 0; d < dayCount; ++d) item->AddExceptionDay(ReadU32(days + d * 4));
    // When a market and key occur twice, look-ups find the first item; the later one still stays
    // in the list and is saved with it.
    index.try_emplace(MakeKey(raw.Market, raw.Key), items.size());
    items.push_back(std::move(item));
  }
  std::lock_guard guard(lock_);
  items_ = std::move(items);
  index_ = std::move(index);
  version_ = version;
  return 0;
}

// Copies the table into an image under the lock and writes it after releasing the lock, so a slow
// disk does not block look-ups. Returns 0 or an errno value.
int TMarTradeList::SaveToFile() const {
  std::string image;
  {
    std::lock_guard guard(lock_);
    const uint16_t count = static_cast<uint16_t>(items_.size());
    image.resize(kMarTimesHeaderSize);
    std::memcpy(image.data(), &count, sizeof count);
    std::memcpy(image.data() + 2, &version_, sizeof version_);
    for (const auto& item : items_) {
      TMarTimesItem raw = item->Item();
      // The count is taken from the days actually held: days refused while loading are missing
      // from the list, and the old count would shift the days of the items after it.
      raw.ExceptionDayCount = static_cast<uint16_t>(item->ExceptionDays().size());
      image.append(reinterpret_cast<const char*>(&raw), sizeof raw);
    }
    // Must follow the item order of the loop above, since only the counts tell which days belong
    // to which item.
    for (const auto& item : items_) {
      for (uint32_t day : item->ExceptionDays()) {
        image.append(reinterpret_cast<const char*>(&day), sizeof day);
      }
    }
  }
  if (fileName_.empty()) return ENOENT;
  errno = 0;
  if (platform::WriteFileAtomic(fileName_, image)) return 0;
  return errno != 0 ? errno : EIO;
}

uint32_t TMarTradeList::Version() const {
  std::lock_guard guard(lock_);
  return version_;
}

void TMarTradeList::SetVersion(uint32_t version) {
  std::lock_guard guard(lock_);
  version_ = version;
}

size_t TMarTradeList::Count() const {
  std::lock_guard guard(lock_);
  return items_.size();
}

// Expects lock_ held, and the returned pointer is good only for as long as it is, because a reload
// replaces items_. FindItem makes a shared copy for use beyond the lock.
const std::shared_ptr<TMarTradeItem>* TMarTradeList::FindLocked(uint16_t market, uint16_t key) const {
  if (market == kCompositeMarket) return nullptr;
  auto it = index_.find(MakeKey(market, key));
  if (it == index_.end()) it = index_.find(MakeKey(market, kWholeMarketKey));
  return it == index_.end() ? nullptr : &items_[it->second];
}

TMarTradeList::ItemPtr TMarTradeList::FindItem(uint16_t market, uint16_t key) const {
  std::lock_guard guard(lock_);
  const auto* item = FindLocked(market, key);
  return item ? ItemPtr(*item) : nullptr;
}

// A market without an item counts as closed, here and in IsTradingTime.
bool TMarTradeList::IsTradingDay(uint16_t market, uint16_t key, uint32_t dayStart) const {
  ItemPtr item = FindItem(market, key);
  return item && item->IsTradingDay(dayStart);
}

bool TMarTradeList::IsTradingTime(uint16_t market, uint16_t key, uint32_t seconds) const {
  ItemPtr item = FindItem(market, key);
  return item && item->IsTradingTime(seconds);
}

std::optional<uint32_t> TMarTradeList::AuctionOpening(uint16_t market, uint16_t key, uint32_t seconds) const {
  ItemPtr item = FindItem(market, key);
  return item ? AuctionOpeningOf(*item, seconds) : std::nullopt;
}

// Gives the moment under which something arriving at this time should be counted: the moment
// itself, the opening for the minute before it, or the last second before a close. Nothing is
// returned for an unknown market or outside trading.
std::optional<uint32_t> TMarTradeList::TradingSlot(uint16_t market, uint16_t key, uint32_t seconds) const {
  ItemPtr item = FindItem(market, key);
  if (!item) return std::nullopt;
  if (!item->IsTradingTime(seconds)) return AuctionOpeningOf(*item, seconds);
  // The minute a session closes in (15:00 of a session to 15:00) is no minute of its own:
  // what comes in it closes the session's last spans. A session that ends at the day's
  // last minute goes on past midnight in the next one.
  const int minute = static_cast<int>(Sec1900MinuteOfDay(seconds));
  const auto& sessions = item->Item().Sessions;
  // Here the end is exclusive, unlike in InSession. If another session starts or runs through the
  // minute in which one closes, the moment is left alone.
  const bool opens = std::any_of(std::begin(sessions), std::end(sessions), [&](const TSessionTimes& s) {
    return TMarTradeItem::IsUsed(s) && s.Start <= minute && minute < s.End;
  });
  const bool closes = std::any_of(std::begin(sessions), std::end(sessions), [&](const TSessionTimes& s) {
    return TMarTradeItem::IsUsed(s) && s.End == minute && s.End < kMinutesPerDay - 1;
  });
  const uint32_t floor = Sec1900FloorMinute(seconds);
  // For a session to 15:00, a moment at 15:00:20 becomes 14:59:59 and so falls in the session's
  // last full minute.
  return !opens && closes && floor > 0 ? floor - 1 : seconds;
}

void TMarTradeList::SetTimeOffsets(std::function<int32_t(uint16_t market)> offsets) {
  std::lock_guard guard(lock_);
  offsets_ = std::move(offsets);
}

uint32_t TMarTradeList::MarketNow(uint16_t market, uint16_t key) const {
  std::function<int32_t(uint16_t)> offsets;
  {
    std::lock_guard guard(lock_);
    // The function is copied so that it can be called without the lock; one that asked this list
    // for something would otherwise deadlock.
    offsets = offsets_;
  }
  // The market's server's universal time, in the market's own zone.
  const int64_t utc = SteadyUtcSec1900() + (offsets ? offsets(market) : 0);
  // MarketZoneHour takes lock_ itself, so the lock above must already be released. Zone 8 adds
  // 28,800 seconds.
  return ClampSeconds(utc + int64_t{MarketZoneHour(market, key)} * 3600);
}

uint32_t TMarTradeList::StampNotPastTheClock(uint16_t market, uint16_t key, uint32_t seconds) const {
  return NotPastTheClock(seconds, MarketNow(market, key));
}

uint32_t NotPastTheClock(uint32_t seconds, uint32_t now) {
  // The comparison subtracts from the maximum because adding the lead to a clock near the end of
  // the range could wrap to a tiny limit.
  const uint32_t limit = now > kMaxSec1900 - kClockLeadSeconds ? kMaxSec1900 : now + kClockLeadSeconds;
  return std::min(seconds, limit);
}

uint32_t TMarTradeList::MarketDate(uint16_t market, uint16_t key) const {
  return Sec1900FloorDay(MarketNow(market, key));
}

uint32_t TMarTradeList::MarketTradingDay(uint16_t market, uint16_t key) const {
  return TradingDayAt(market, key, MarketNow(market, key));
}

uint32_t TMarTradeList::TradingDayAt(uint16_t market, uint16_t key, uint32_t seconds) const {
  // The local pointer keeps the item alive while TradingDayOfSec works with its raw address. An
  // unknown market passes null.
  const ItemPtr item = FindItem(market, key);
  return TradingDayOfSec(item.get(), seconds);
}

uint32_t TMarTradeList::MarketDateTime(uint16_t market, uint16_t key, int hour, int minute,
                                       int second) const {
  return DateTimeNear(MarketNow(market, key), hour, minute, second);
}

int TMarTradeList::MarketZoneHour(uint16_t market, uint16_t key) const {
  {
    // The 2.0 live road asks this for every tick: the zone is read under the lock, with no
    // shared copy of the item made and dropped.
    std::lock_guard guard(lock_);
    if (const auto* item = FindLocked(market, key)) return (*item)->Item().ZoneHour;
  }
  // Markets without an item of their own or for the whole market are taken to be in the exchange's
  // zone.
  return kExchangeZoneHour;
}

bool TMarTradeList::HasSessionBegun(uint16_t market, uint16_t key, uint32_t seconds) const {
  ItemPtr item = FindItem(market, key);
  if (!item) return false;
  return item->HasSessionBegun(static_cast<int>(Sec1900MinuteOfDay(seconds)));
}

// The id's low word is the market and its high word serves as the key: 0x00020001 asks for market
// 1, key 2. An unknown market or one without session minutes counts as a full day, so the result
// is not zero.
int TMarTradeList::TradingMinutesPerDay(uint32_t codeId) const {
  ItemPtr item = FindItem(static_cast<uint16_t>(codeId & 0xFFFF), static_cast<uint16_t>(codeId >> 16));
  const int total = item ? item->SessionMinutes() : 0;
  return total == 0 ? kMinutesPerDay : total;
}

}  // namespace qerno::service
