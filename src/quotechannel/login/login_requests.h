#pragma once
#include <cstdint>

#include "quotechannel/login/login_exchange.h"

namespace qerno::channel {

// The login's TCP side over the request queue: its synchronous runner (whose replies reach
// DispatchTcpReply through the registered reply sink) and the request state.
class TChannelLoginRequests : public TLoginRequests {
 public:
  bool RunSync(int16_t type) override;
  void QueueLoginNotice() override;
  void ResetForLogin() override;
  void ClearKLineRequestState() override;
  void ClearSeriesRequestState() override;
};

}  // namespace qerno::channel
