#include "quotechannel/login/login_requests.h"

#include <algorithm>

#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

bool TChannelLoginRequests::RunSync(int16_t type) {
  TTcpRequest request{};
  request.Type = type;
  LastSyncReplyStored = false;
  return SendTcpRequest(request, false) && LastSyncReplyStored;
}

void TChannelLoginRequests::QueueLoginNotice() {
  TTcpRequest request{};
  request.Type = ccLoginNotice;
  SendTcpRequest(request, true);
}

void TChannelLoginRequests::ResetForLogin() {
  // The requests of the last login are not this one's: their replies would land in the
  // folder of the site now being logged in to.
  DropPendingRequests();
  const int count = std::clamp<int32_t>(CodeCount, 0, kCodeSlots);
  for (int code = 0; code < count; ++code) SeriesRequestState[static_cast<size_t>(code)] = TSeriesRequestState{};
}

void TChannelLoginRequests::ClearKLineRequestState() { KLineRequestState.fill(TKLineRequestState{}); }

// Start values: a series left marked as outstanding would never be asked for again.
void TChannelLoginRequests::ClearSeriesRequestState() { SeriesRequestState.fill(TSeriesRequestState{}); }

}  // namespace qerno::channel
