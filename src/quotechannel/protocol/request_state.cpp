/*
 * Holds the per-code tables of history requests and frees their entries when a request fails or is
 * dropped. The request queue passes in requests of any type, so the reset itself filters by code
 * and type, and others change nothing.
 */
#include "quotechannel/protocol/request_state.h"

namespace qerno::channel {

std::array<TKLineRequestState, kCodeSlots> KLineRequestState;
std::array<TSeriesRequestState, kCodeSlots> SeriesRequestState;
std::array<std::array<uint8_t, kCodeSlots>, kHistoryKinds> HistorySyncState{};

void ResetRequestState() {
  KLineRequestState.fill(TKLineRequestState{});
  SeriesRequestState.fill(TSeriesRequestState{});
  for (auto& kind : HistorySyncState) kind.fill(0);
}

uint8_t* HistorySyncByte(int kind, int codeIndex) {
  if (kind < 0 || kind >= kHistoryKinds || !IsValidCodeIndex(codeIndex)) return nullptr;
  return &HistorySyncState[static_cast<size_t>(kind)][static_cast<size_t>(codeIndex)];
}

void ResetRequestStateAfterFailure(const TTcpRequest& request) {
  if (!IsValidCodeIndex(request.Code)) return;
  size_t code = static_cast<size_t>(request.Code);
  // SubArg indexes the eight-entry State array, so a value of 8 must skip this block. Back and
  // Start keep their values.
  if ((request.Type == ccDayBars || request.Type == ccMinuteKLines) && request.SubArg >= 0 &&
      request.SubArg < kRequestPeriodKinds) {
    size_t kind = static_cast<size_t>(request.SubArg);
    KLineRequestState[code].State[kind] = kKLineNotRequested;
    // A composite's own state waits on its legs' replies; a failed leg frees it too.
    if (auto leg = ParseCompositeLegTag(request); leg && IsValidCodeIndex(leg->CompositeIndex)) {
      KLineRequestState[static_cast<size_t>(leg->CompositeIndex)].State[kind] = kKLineNotRequested;
    }
  }
  // Tested independently of the block above: a day-bar request with SubArg 20 skips that one but
  // still sets Ready here.
  if (request.Type == ccComparisonData || request.SubArg == ccComparisonData ||
      request.Type == ccTickFile || request.Type == ccPeriodBars) {
    SeriesRequestState[code].Ready = 1;
  }
}

}  // namespace qerno::channel
