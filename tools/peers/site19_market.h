#pragma once
// The market behind the simulated site: a code table of futures and stocks with GBK
// names, one quote per instrument moved by a random walk, and generated history (day and
// minute bars, ticks, trades) that stays the same for the same instrument and day.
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

  const LiveQuote& Quote(int code) const { return quotes_.at(static_cast<size_t>(code)); }
  // The 107-byte quote record and 122-byte depth record of a code.
  Bytes QuoteRecord(int code) const;
  Bytes DepthRecord(int code, uint32_t updateTime) const;

  // One step of the random walk for `code`: appends the changed fields as items (last
  // price, volume, amount, open interest, level 1..3 and depth 4..10, high and low).
  void Step(int code, uint16_t minute, std::vector<QuoteItem>& items);
  // A trade at `price` from outside the walk (a pushed tick): the quote follows it, so the
  // records the site hands out later carry it, as a real server's do.
  void SetLast(int code, int32_t price);

  // Generated history; `today` is a TDateTime of the site's clock.
  Bytes DayBars(int code, double today, int count) const;
  Bytes MinuteBars(int code, double today, int minutesPerBar, int count) const;
  Bytes Ticks(int code, double today, int count) const;         // 22-byte tick records
  Bytes Trades(int code, double today) const;                   // 20-byte minute records
  Bytes PrevSettlements() const;                                // 4 bytes per slot

 private:
  std::vector<Instrument> instruments_;
  std::vector<LiveQuote> quotes_;
  std::mt19937 random_;
};

}  // namespace qerno::peers
