#pragma once
// Per-code bookkeeping of the history requests: what was asked for, where the next block
// starts, and which downloads are outstanding. GUI thread only: the request threads leave
// their failures to the GUI thread, which resets the state there.
#include <array>
#include <cstdint>

#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

inline constexpr int kRequestPeriodKinds = 8;

// State of a period kind.
inline constexpr uint8_t kKLineNotRequested = 0;
inline constexpr uint8_t kKLineRequested = 1;
inline constexpr uint8_t kKLineBlockArrived = 2;
inline constexpr uint8_t kKLineComplete = 3;

struct TKLineRequestState {
  uint16_t RequestMinute = 0;
  std::array<uint8_t, kRequestPeriodKinds> State{};
  std::array<int32_t, kRequestPeriodKinds> Back{};
  std::array<int32_t, kRequestPeriodKinds> Start{};
};

struct TSeriesRequestState {
  int32_t Position = 0;
  int32_t Received = 0;
  uint8_t Ready = 1;  // no request of the series outstanding
};

// Download kinds of HistorySyncState.
inline constexpr int kHistoryDayBars = 0;
inline constexpr int kHistoryMinuteBars = 1;
inline constexpr int kHistoryTickFile = 2;
inline constexpr int kHistoryKinds = 3;

// One entry per code index 0..10000.
extern std::array<TKLineRequestState, kCodeSlots> KLineRequestState;
extern std::array<TSeriesRequestState, kCodeSlots> SeriesRequestState;
// [kind][code]: 0 while a download is outstanding, 1 after a complete tick file arrived.
extern std::array<std::array<uint8_t, kCodeSlots>, kHistoryKinds> HistorySyncState;

// Start values (tests, and a new login).
void ResetRequestState();

// The byte of HistorySyncState, or nullptr for a kind outside 0..2 or a code outside
// 0..10000.
uint8_t* HistorySyncByte(int kind, int codeIndex);

// A request that failed, or that was removed from the queue unsent: the state it set is
// put back so that the builders may ask again. Day and minute K-lines (21, 22) clear the
// state byte of their period kind (0..7 only); a tick, period-bar or comparison series
// (14, 18, 20, or SubArg 20) becomes ready again. A failed composite leg frees the
// composite's own state as well.
void ResetRequestStateAfterFailure(const TTcpRequest& request);

}  // namespace qerno::channel
