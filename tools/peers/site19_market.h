#pragma once
// The market behind the simulated site: a code table of futures and stocks with GBK
// names, and for each instrument one market day at a time: the trades of its session up
// to now, the live quote they leave, and history that meets that quote. A day's trades
// before the site first looked at it are generated (the same for the same instrument and
// day); after that only the live walk trades, and only inside the instrument's session.
// Every call that reads the day takes the site's clock, `now`, a TDateTime of local time.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "site19_wire.h"

namespace qerno::peers {

struct Instrument {
  std::string NameGbk;    // at most 8 bytes
  std::string TradeCode;  // at most 6 bytes
  std::string Code;       // at most 6 bytes
  uint8_t Kind = 0;       // 1..4 futures exchanges, 11 and 12 stock exchanges
  uint8_t Decimals = 0;
  uint16_t OpenMinute = 240;
  uint16_t BreakStartMinute = 390;
  uint16_t BreakEndMinute = 510;
  uint16_t CloseMinute = 600;
  int32_t BasePrice = 0;  // in units of the last decimal
  int32_t Tick = 1;       // price step
  bool Empty() const { return NameGbk.empty() && Code.empty(); }
};

// The live quote of one instrument, in the field order of the 107-byte quote record.
struct LiveQuote {
  int32_t Open = 0, High = 0, Low = 0, PrevClose = 0, Last = 0;
  int32_t Volume = 0, Amount = 0, OpenInterest = 0, Settle = 0, PrevSettle = 0;
  int32_t Bid[10] = {}, BidVolume[10] = {}, Ask[10] = {}, AskVolume[10] = {};
  int32_t InnerVolume = 0, OuterVolume = 0, PrevOpenInterest = 0;
  uint16_t LastVolume = 0;
  int16_t LastOIChange = 0;
};

// One trade of a market day: its trading second (seconds since 05:00 of the trading day,
// so a session after midnight stays in its day), price, lots, and the day's volume, open
// interest and turnover (price times lots) after it.
struct Trade {
  int32_t Second = 0;
  int32_t Price = 0;
  int32_t Lots = 0;
  int32_t Volume = 0;
  int32_t OpenInterest = 0;
  int64_t Turnover = 0;
};

// Where an instrument's market stands at a moment: the day its quote belongs to (midnight
// as a TDateTime), how far that day's session has come (a trading second, the close once
// the session is over) and whether the session is still running. Before the day's open and
// on a weekend the day is the last weekday, whole: a market shows its last session until
// the next one opens.
struct SessionDay {
  double Date = 0;
  int32_t Second = 0;
  bool Current = false;
};
SessionDay MarketDayOf(const Instrument& in, double now);
// Whether the instrument trades at a trading second of its day (inside its session, not in
// its break).
bool TradesAt(const Instrument& in, int32_t second);

class SiteMarket {
 public:
  // The first slots hold futures, then stocks; slots 812..835 (composites) stay free.
  // A small table (`count` below 812) has no gap to keep.
  explicit SiteMarket(int count = 860, uint32_t seed = 19);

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
  // The day the code's quote belongs to at `now` (midnight as a TDateTime).
  double MarketDay(int code, double now) const;

  // One trade of the live walk for `code` at `now`, when its session is running: appends
  // the changed fields as items (last price, average price, volume, amount, open
  // interest, high and low, level 1..3 and depth 4..10). The first trade after the quote
  // moved on to a new day also sends the day's open, high, low and previous close and
  // settlement. Outside the session nothing trades and nothing is appended.
  void Step(int code, double now, std::vector<QuoteItem>& items);
  // A trade at `price` from outside the walk (a pushed tick): the quote follows it, so the
  // records the site hands out later carry it, as a real server's do. Outside the session
  // it counts as the day's last trade.
  void SetLast(int code, int32_t price, double now);

  // History at `now`. Day bars and minute bars of the days before the market day are
  // generated, moved so that the day before settles at the quote's previous settlement;
  // the market day's own come from its trades, so the last of them meets the quote.
  Bytes DayBars(int code, double now, int count);
  Bytes MinuteBars(int code, double now, int minutesPerBar, int count);  // whole bars only
  Bytes Ticks(int code, double now, int count);  // 22-byte tick records, the first `count`
  Bytes Trades(int code, double now);            // 20-byte minute records up to now
  Bytes PrevSettlements() const;                 // 4 bytes per slot

 private:
  // The market day a code's quote stands in, and the trades it has had.
  struct Day {
    double Date = -1;          // -1 until the code is first looked at
    int32_t Cutoff = 0;        // the day's trades up to this second are generated
    std::vector<Trade> Live;   // trades since: the live walk's and pushed prices
    Trade Last;                // the day's last trade
    bool Announce = false;     // the next step sends the new day's fields
  };
  // The code's day at `now`, moved on (generated, quote rebuilt) when the day changed.
  Day& DayAt(int code, const SessionDay& at);
  // The day's trades up to how far its session has come.
  std::vector<Trade> TradesOf(int code, const SessionDay& at);
  // A trade into the quote; Settle then brings its average, amount and book up to date.
  void Fold(int code, const Trade& trade);
  void Settle(int code);

  std::vector<Instrument> instruments_;
  std::vector<LiveQuote> quotes_;
  std::vector<Day> days_;
  std::mt19937 random_;
};

}  // namespace qerno::peers
