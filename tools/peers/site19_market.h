#pragma once
// The market behind the simulated site: a code table of futures and stocks with GBK
// names, and for each instrument one market day at a time: the trades of its session up
// to now, the live quote they leave, and history that meets that quote. A day's trades
// before the site first looked at it are generated (the same for the same instrument and
// day); after that only the live walk trades, and only inside the instrument's session,
// at the pace of the generated days. Some futures also trade at night, from 21:00 to as
// late as 02:30; as on their exchanges the night opens the next trading day (Friday night
// opens Monday), with an opening auction in the minute of 20:59, at a second of each
// product's own: until its auction an instrument's quote is the finished day's.
// Every call that reads the day takes the site's clock, `now`, a TDateTime of the exchange's wall clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "site19_wire.h"

namespace qerno::peers {

inline constexpr uint16_t kNightOpenMinute = 960;     // 21:00
inline constexpr uint16_t kNightAuctionMinute = 959;  // the night's opening auction trades at 20:59

struct Instrument {
  std::string NameGbk;    // at most 8 bytes
  std::string TradeCode;  // at most 6 bytes
  std::string Code;       // at most 6 bytes
  uint8_t Kind = 0;       // 1..4 futures exchanges, 11 and 12 stock exchanges
  uint8_t Decimals = 0;
  // The day session (trading minutes), its midday break, and the end of a night session
  // from 21:00 (0: none).
  uint16_t OpenMinute = 240;
  uint16_t BreakStartMinute = 390;
  uint16_t BreakEndMinute = 510;
  uint16_t CloseMinute = 600;
  uint16_t NightCloseMinute = 0;
  // The second of 20:59 at which its night's opening auction comes out: the exchange's
  // trading day moves on for it then, each product at its own second, and until then its
  // quote is the finished day's.
  uint8_t AuctionSecond = 0;
  int32_t BasePrice = 0;  // in units of the last decimal
  int32_t Tick = 1;       // price step
  bool Empty() const { return NameGbk.empty() && Code.empty(); }
  bool HasNight() const { return NightCloseMinute > kNightOpenMinute; }
  // The auction's second of the day from 05:00.
  int32_t AuctionSecondOfDay() const { return kNightAuctionMinute * 60 + AuctionSecond; }
  // The end of the last session of its 05:00-to-05:00 day.
  uint16_t LastCloseMinute() const { return HasNight() ? NightCloseMinute : CloseMinute; }
};

// The days a market trades: Monday to Friday, except the holidays its exchange lists. A night
// trades on the evening of a trading day whose next trading day is the next weekday
// (Friday's opens Monday): none on a holiday's evening, nor on the evening before a holiday
// or before a weekend a holiday lengthens; the trading day after such a break opens with its
// day session. Days are midnights as TDateTimes.
class MarketCalendar {
 public:
  MarketCalendar() = default;
  // The holidays as YYYYMMDD.
  explicit MarketCalendar(std::set<int32_t> holidays) : holidays_(std::move(holidays)) {}
  bool Trades(double day) const;
  double NextTradingDay(double day) const;
  double PreviousTradingDay(double day) const;
  // Whether a night trades on the day's evening (opening the next trading day).
  bool NightAfter(double day) const;
  // Whether a night opened the trading day (on the evening of the weekday before it).
  bool NightBefore(double tradingDay) const;
  const std::set<int32_t>& Holidays() const { return holidays_; }

 private:
  std::set<int32_t> holidays_;
};
// The holidays of the exchanges the simulated markets stand for, from 2024 to 2027: the
// weekdays of New Year, the Spring Festival, Qingming, Labour Day, the Dragon Boat Festival,
// the Mid-Autumn Festival and the National Day weeks. The simulated 2.0 service lists them in
// its trading times and does not trade on them; a 1.9 site knows no such list.
const MarketCalendar& ExchangeCalendar();

// The sessions of an instrument's day from 05:00 to 05:00 in time order (trading minutes,
// the end not included): the morning, the afternoon, and the night after them.
struct SessionSpan {
  uint16_t Start = 0;
  uint16_t End = 0;
};
std::vector<SessionSpan> SessionSpans(const Instrument& in);
// Every minute of those sessions, in time order.
std::vector<uint16_t> SessionMinutes(const Instrument& in);
// The sessions of a trading day in its time order: the night that opens it (on the evening
// of the weekday before), then the morning and the afternoon.
std::vector<SessionSpan> TradingDaySpans(const Instrument& in);
std::vector<uint16_t> TradingDayMinutes(const Instrument& in);
// From 18:00 on a trading minute is a night's, on the evening before its trading day.
inline constexpr uint16_t kEveningMinute = 780;
// The trading second of the start of a trading minute within its trading day: a night's
// count back from the day's 05:00.
int32_t TradingSecondOf(int minute);
// The local date-time of the start of a trading minute of a trading day (midnight as a
// TDateTime): a night's on the evening of the weekday before, past midnight on the calendar
// day after it.
double MinuteTime(double tradingDay, int minute);
// The trading day (midnight as a TDateTime) a moment of a session belongs to: a night's the
// weekday after its evening.
double TradingDayOfTime(double time);

// The live quote of one instrument, in the field order of the 107-byte quote record.
struct LiveQuote {
  int32_t Open = 0, High = 0, Low = 0, PrevClose = 0, Last = 0;
  int32_t Volume = 0, Amount = 0, OpenInterest = 0, Settle = 0, PrevSettle = 0;
  int32_t Bid[10] = {}, BidVolume[10] = {}, Ask[10] = {}, AskVolume[10] = {};
  int32_t InnerVolume = 0, OuterVolume = 0, PrevOpenInterest = 0;
  uint16_t LastVolume = 0;
  int16_t LastOIChange = 0;
};

// One trade of a market day: its trading second (seconds since 05:00 of the trading day;
// the night that opened the day, on the evening of the weekday before, counts back from it
// in negative seconds as though that were the day before), price, lots, and the day's
// volume, open interest and turnover (price times lots) after it.
struct Trade {
  int32_t Second = 0;
  int32_t Price = 0;
  int32_t Lots = 0;
  int32_t Volume = 0;
  int32_t OpenInterest = 0;
  int64_t Turnover = 0;
};

// A day's bar as the site serves it (prices in units of the last decimal).
struct DayBar {
  int32_t Open = 0, High = 0, Low = 0, Close = 0;
  int32_t OpenInterest = 0, Volume = 0, Amount = 0, Settle = 0;
};
// A minute bar: its key (a DOS date-time shifted right by 5, of its first minute), prices,
// open interest and the lots traded in it.
struct MinuteBar {
  int32_t Key = 0, Open = 0, High = 0, Low = 0, Close = 0, OpenInterest = 0, Volume = 0;
};

// Where an instrument's market stands at a moment: the exchange's trading day its quote
// belongs to (midnight as a TDateTime), how far that day has come (a trading second, the
// close once the day is over) and whether the day still trades. Before the day's open, at a
// weekend and on a holiday the day is the last trading day, whole: a market shows its last
// session until the next one opens. With a night session the next day opens at its auction
// in the minute of 20:59 of the weekday before it and runs on over the weekend, where the
// calendar has a night trade then.
struct SessionDay {
  double Date = 0;
  int32_t Second = 0;
  bool Current = false;
};
SessionDay MarketDayOf(const Instrument& in, double now, const MarketCalendar& calendar = MarketCalendar());
// Whether the instrument trades at a trading second of its day (inside a session, not in a
// break); the opening auction of a night is not a session.
bool TradesAt(const Instrument& in, int32_t second);

// The highest price the market trades at: its book ten ticks above it, the walk's steps and
// a next day started a few ticks off it all stay in 32 bits.
inline constexpr int32_t kMostMarketPrice = 1'000'000'000;

// The day's settlement from its turnover (price times lots) and lots: the average price to
// the nearest tick (at least one tick); `price` while nothing traded. The quote's
// settlement field, the average the tick, trade and minute records carry, and the next
// day's previous settlement are all this one value.
int32_t DaySettlement(int64_t turnover, int64_t volume, int32_t price, int32_t tick);

class SiteMarket {
 public:
  // Slot 0 stays empty, as on a 1.9 site; the next slots hold futures, then stocks; slots
  // 812..835 (composites) stay free. A small table (`count` below 812) has no gap to keep.
  explicit SiteMarket(int count = 860, uint32_t seed = 19);
  // The days it trades: every weekday unless set (before the first call that reads a day).
  void SetCalendar(MarketCalendar calendar) { calendar_ = std::move(calendar); }
  const MarketCalendar& Calendar() const { return calendar_; }

  int Count() const { return static_cast<int>(instruments_.size()); }
  const Instrument& At(int code) const { return instruments_.at(static_cast<size_t>(code)); }
  bool Valid(int code) const {
    return code >= 0 && code < Count() && !instruments_[static_cast<size_t>(code)].Empty();
  }

  // "CodeTableEx.dat": one 32-byte record per slot.
  Bytes CodeTableFile() const;

  // The quote at `now`: what the day's trades so far left.
  const LiveQuote& Quote(int code, double now);
  // The 107-byte quote record and 122-byte depth record of a code.
  Bytes QuoteRecord(int code, double now);
  Bytes DepthRecord(int code, uint32_t updateTime, double now);
  // The exchange's trading day of the code's quote at `now` (midnight as a TDateTime): with
  // a night session, from its auction at 20:59 the next weekday. Its trades, ticks and minute records are
  // the ones the site serves: its night first, then its day session.
  double MarketDay(int code, double now) const;
  double QuoteDay(int code, double now) const { return MarketDay(code, now); }
  // The local date-time of the quote's last trade at `now`, which a whole quote carries as
  // its time: a quote not traded since the afternoon's close is the finished day's however
  // late it is sent. `now` when its day has no trade.
  double QuoteTime(int code, double now);

  // One step of the live walk for `code` at `now`, when its session is running: a trade,
  // whose changed fields it appends as items (last price, average price, volume, amount,
  // open interest, high and low, level 1..3 and depth 4..10), or, while the code has traded
  // its share of the time passed, a change of the book only (level 1 volumes). The walk
  // trades the lots the generated days trade in the same time, however often it is asked.
  // The first trade after the quote moved on to a new day also sends the day's open, high,
  // low and previous close and settlement. Outside the session nothing trades and nothing
  // is appended.
  void Step(int code, double now, std::vector<QuoteItem>& items);
  // The clock the walk's pace reads; the machine's steady clock unless a test sets one.
  void SetPaceClock(std::function<std::chrono::steady_clock::time_point()> clock) { paceClock_ = std::move(clock); }
  // Every step a trade, however often it is asked (a benchmark's busiest stream): no step
  // moves the book alone.
  void SetEveryStepTrades(bool on) { everyStepTrades_ = on; }
  // A trade at `price` from outside the walk (a pushed tick): the quote follows it, so the
  // records the site hands out later carry it, as a real server's do. Outside the session
  // it counts as the day's last trade. A price of 0 or less, or above kMostMarketPrice, is
  // no trade and changes nothing.
  void SetLast(int code, int32_t price, double now);

  // History at `now`. A day the site traded (the market day, and every day it held before
  // it) comes from its trades, so the market day's last bar meets the quote and a finished
  // day stays as it closed; a day it never traded is drawn from its date alone
  // (site19_history.h), and a fresh quote's previous close and settlement are the day
  // before's. Nothing of a day before the market day changes as the clock moves on. Day bars
  // are the exchange's trading days; minute bars start at each session's open and are keyed
  // by the minute of their first trade's span, as the client keys its own.
  Bytes DayBars(int code, double now, int count);
  Bytes MinuteBars(int code, double now, int minutesPerBar, int count);  // whole bars only
  Bytes Ticks(int code, double now, int count);  // 22-byte tick records, the first `count`
  Bytes Trades(int code, double now);            // 20-byte minute records up to now
  // The day's trades up to now, one 20-byte record each (the trade data of request 15):
  // the minute it counts in (the auction's is the open's), the day's volume and open
  // interest after it, its price, the average, and which side it traded on.
  Bytes TradeRecords(int code, double now);
  Bytes PrevSettlements(double now);             // 4 bytes per slot, the quotes' at `now`

 private:
  // The market day a code's quote stands in, and the trades it has had.
  struct Day {
    double Date = -1;          // -1 until the code is first looked at
    int32_t Base = 0;          // the previous settlement its generated trades start from
    int32_t Cutoff = 0;        // the day's trades up to this second are generated
    std::vector<Trade> Live;   // trades since: the live walk's and pushed prices
    Trade Last;                // the day's last trade
    bool Announce = false;     // the next step sends the new day's fields
  };
  // The live walk's pace of a code: the lots it may still trade for the time passed.
  struct Pace {
    std::chrono::steady_clock::time_point Since{};
    double Lots = 0;
    bool Started = false;
  };
  // The code's day at `now`, moved on (generated, quote rebuilt) when the day changed; the
  // day it replaces is kept as the one before, and that one among the finished days.
  Day& DayAt(int code, const SessionDay& at);
  // The day of a date the site held (traded or generated in part), or null.
  const Day* HeldDay(int code, double date) const;
  // The bar of a day before the market day: from its trades where the site held it and it
  // traded, else drawn from its date.
  DayBar FinishedDayBar(int code, double date);
  // The whole bars of `slots` (see MinuteBars) of a day from its trades up to a second of it;
  // slots before the day's first trade are left out.
  std::vector<MinuteBar> BarsOfTrades(double date, const std::vector<Trade>& trades,
                                      const std::vector<SessionSpan>& slots, int32_t upTo) const;
  // The trades of an exchange day up to a second of it: the day held (this one, the one
  // before or a finished one), else the generated ones.
  std::vector<Trade> TradesOf(int code, double date, int32_t upTo);
  std::vector<Trade> TradesOf(int code, const SessionDay& at) { return TradesOf(code, at.Date, at.Second); }
  // The trades of the trading day at `now` (`at`) up to how far it has come, the night that
  // opened it first.
  std::vector<Trade> DayTrades(int code, double now, SessionDay& at);
  // A trade into the quote; Settle then brings its average, amount and book up to date.
  void Fold(int code, const Trade& trade);
  void Settle(int code);

  std::vector<Instrument> instruments_;
  std::vector<LiveQuote> quotes_;
  std::vector<Day> days_;
  std::vector<Day> daysBefore_;
  // The days held before the one before, by date: a site left running keeps each day's
  // history as the day closed. Bounded by kKeptDays a code.
  std::vector<std::map<double, Day>> finished_;
  std::vector<Pace> paces_;
  std::function<std::chrono::steady_clock::time_point()> paceClock_;
  bool everyStepTrades_ = false;
  std::mt19937 random_;
  MarketCalendar calendar_;
};

}  // namespace qerno::peers
