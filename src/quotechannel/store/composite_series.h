#pragma once
// The two legs of a composite instrument aligned bar by bar (or minute by minute) and
// combined into the composite's own series.
#include <vector>

#include "quotechannel/store/kline_records.h"

namespace qerno::charts {
class TMDParser;
}

namespace qerno::channel {

// For every bar of A the bar of B with its key; where B has none, B's bar before it (or
// its first, or its last) as a flat bar without volume. Nothing when either leg is empty.
void AlignBarSeries(const std::vector<TBarRecord>& a, const std::vector<TBarRecord>& b,
                    std::vector<TBarRecord>& out);
// The same for minute records by minute; a substitute keeps only its price.
void AlignMinuteSeries(const std::vector<TTickRecord>& a, const std::vector<TTickRecord>& b,
                       std::vector<TTickRecord>& out);

// Composite bars of `codeIndex` from aligned legs of equal length (nothing otherwise).
void BuildCompositeBars(charts::TMDParser& parser, int codeIndex, const std::vector<TBarRecord>& a,
                        const std::vector<TBarRecord>& b, std::vector<TBarRecord>& out);
void BuildCompositeMinutes(charts::TMDParser& parser, int codeIndex,
                           const std::vector<TTickRecord>& a, const std::vector<TTickRecord>& b,
                           std::vector<TTickRecord>& out);

}  // namespace qerno::channel
