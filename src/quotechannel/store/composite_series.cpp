/*
 * Turns the bar or minute series of two legs into one composite series. Aligning comes first: it
 * gives leg B exactly one record for each record of leg A, so the build functions can pair the two
 * by index and take the time from A alone. The builders check only that the lengths agree, not
 * that the times do. Prices go through EvalCompositePrice one field at a time, while volumes and
 * open interest are added with saturation.
 */
#include "quotechannel/store/composite_series.h"

#include <algorithm>
#include <climits>

#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

namespace {

int32_t SaturatingAdd(int32_t a, int32_t b) { return SaturateInt32(int64_t{a} + b); }

// Keeps the low 16 bits, so values outside the range wrap: 40000 becomes -25536.
int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Walks B forward (never back) to the record of A's time; ta and tb hold the records'
// times, in numbers that order like them.
template <typename Record, typename FlatFn>
void Align(const std::vector<Record>& a, const std::vector<Record>& b, std::vector<Record>& out,
           const std::vector<int64_t>& ta, const std::vector<int64_t>& tb, FlatFn flat) {
  // Cleared before the legs are read, so out must not be the same vector as a or b.
  out.clear();
  if (a.empty() || b.empty()) return;
  out.reserve(a.size());
  // j survives from one A record to the next, which makes the walk linear but requires both time
  // lists in ascending order. It stays on a match, so a repeated time in A gets the same B record
  // again.
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const Record& ra = a[i];
    while (j < b.size() && tb[j] < ta[i]) ++j;
    if (j < b.size() && tb[j] == ta[i]) {
      out.push_back(b[j]);
    } else if (j < b.size()) {
      // With A times 1, 3, 5 and B times 2, 4, time 1 takes B's first record, time 3 the one at 2,
      // and time 5 falls through to the last.
      out.push_back(flat(b[j > 0 ? j - 1 : 0], ra));
    } else {
      out.push_back(flat(b.back(), ra));
    }
  }
}

}  // namespace

void AlignBarSeries(const std::vector<TBarRecord>& a, const std::vector<TBarRecord>& b,
                    std::vector<TBarRecord>& out) {
  // Keys without a year are read in time order, so that January's bars of one leg meet
  // January's of the other, not December's.
  const TBlockTimes times = BlockTimesBeside(b, a);
  // Block holds the times of the first argument above, leg B, and Held those of leg A.
  Align(a, b, out, times.Held, times.Block, [](TBarRecord r, const TBarRecord& at) {
    r.TimeKey = at.TimeKey;
    // The close is the last known price, so it stands for the whole bar; open interest and
    // settlement are carried over unchanged.
    r.OpenPrice = r.HighPrice = r.LowPrice = r.ClosePrice;
    r.BarVolume = 0;
    return r;
  });
}

void AlignMinuteSeries(const std::vector<TTickRecord>& a, const std::vector<TTickRecord>& b,
                       std::vector<TTickRecord>& out) {
  auto minutes = [](const std::vector<TTickRecord>& records) {
    std::vector<int64_t> out;
    out.reserve(records.size());
    for (const TTickRecord& r : records) out.push_back(r.AxisMinute);
    return out;
  };
  Align(a, b, out, minutes(a), minutes(b), [](const TTickRecord& r, const TTickRecord& at) {
    // Starts from zero, so the offsets are 0 and the substitute's settlement, bid and ask all
    // equal its last price.
    TTickRecord s{};
    s.AxisMinute = at.AxisMinute;
    s.TickLast = r.TickLast;
    return s;
  });
}

void BuildCompositeBars(charts::TMDParser& parser, int codeIndex, const std::vector<TBarRecord>& a,
                        const std::vector<TBarRecord>& b, std::vector<TBarRecord>& out) {
  out.clear();
  if (a.empty() || a.size() != b.size()) return;
  out.reserve(a.size());
  auto eval = [&](int32_t x, int32_t y) { return EvalCompositePrice(parser, codeIndex, x, y); };
  for (size_t i = 0; i < a.size(); ++i) {
    const TBarRecord& ra = a[i];
    const TBarRecord& rb = b[i];
    TBarRecord r{};
    r.TimeKey = ra.TimeKey;
    // For a composite with undecided decimals, the first bar's open is the first price evaluated
    // and can fix the count for the whole series.
    r.OpenPrice = eval(ra.OpenPrice, rb.OpenPrice);
    r.HighPrice = eval(ra.HighPrice, rb.HighPrice);
    r.LowPrice = eval(ra.LowPrice, rb.LowPrice);
    r.ClosePrice = eval(ra.ClosePrice, rb.ClosePrice);
    r.SettlePrice = eval(ra.SettlePrice, rb.SettlePrice);
    r.BarOpenInterest = SaturatingAdd(ra.BarOpenInterest, rb.BarOpenInterest);
    r.BarVolume = SaturatingAdd(ra.BarVolume, rb.BarVolume);
    r.BarAmount = SaturatingAdd(ra.BarAmount, rb.BarAmount);
    // An expression may turn the legs' highs into the composite's low (A - B).
    const int32_t prices[] = {r.OpenPrice, r.HighPrice, r.LowPrice, r.ClosePrice};
    // For A - B, highs of 110 and 60 give 50 while lows of 100 and 40 give 60; with open and close
    // between them, High becomes 60 and Low 50.
    r.HighPrice = *std::max_element(std::begin(prices), std::end(prices));
    r.LowPrice = *std::min_element(std::begin(prices), std::end(prices));
    out.push_back(r);
  }
}

void BuildCompositeMinutes(charts::TMDParser& parser, int codeIndex,
                           const std::vector<TTickRecord>& a, const std::vector<TTickRecord>& b,
                           std::vector<TTickRecord>& out) {
  out.clear();
  if (a.empty() || a.size() != b.size()) return;
  out.reserve(a.size());
  auto eval = [&](int64_t x, int64_t y) {
    // A price plus or minus its offset may leave the 32-bit range, so the sums are formed in 64
    // bits and clamped here.
    return EvalCompositePrice(parser, codeIndex, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                              static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
  };
  for (size_t i = 0; i < a.size(); ++i) {
    const TTickRecord ra = a[i];
    const TTickRecord rb = b[i];
    TTickRecord r{};
    r.AxisMinute = ra.AxisMinute;
    r.TickVolume = SaturatingAdd(ra.TickVolume, rb.TickVolume);
    r.TickOI = SaturatingAdd(ra.TickOI, rb.TickOI);
    const int64_t price = eval(ra.TickLast, rb.TickLast);
    r.TickLast = static_cast<int32_t>(price);
    // The legs' settlement, bid and ask rebuilt from their offsets, combined, and stored
    // again as offsets of the composite price with the record's signs.
    const int64_t settle = eval(int64_t{ra.TickLast} + ra.SettleOffset, int64_t{rb.TickLast} + rb.SettleOffset);
    const int64_t bid = eval(int64_t{ra.TickLast} - ra.BidOffset, int64_t{rb.TickLast} - rb.BidOffset);
    const int64_t ask = eval(int64_t{ra.TickLast} + ra.AskOffset, int64_t{rb.TickLast} + rb.AskOffset);
    // With whole-number prices and A - B, lasts of 100 and 60 and settlements of 105 and 58 give a
    // price of 40, a settlement of 47 and an offset of 7.
    r.SettleOffset = Low16(settle - price);
    r.BidOffset = Low16(price - bid);
    r.AskOffset = Low16(ask - price);
    out.push_back(r);
  }
}

}  // namespace qerno::channel
