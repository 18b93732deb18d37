#pragma once
// One-line text queries on the site's text port (TfrmComm.QueryText): the request text and
// a line end go out, a 32-bit length in network byte order, that many bytes of reply text
// and one line end come back. Texts are UTF-8 here and GBK on the wire.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net_common.h"

namespace qerno::channel {

class IMainCommandSink;

inline constexpr int kTextQueryTimeoutMs = 5000;
inline constexpr uint32_t kMaxTextReplyBytes = 89'999;
// The line end after the reply is read and dropped; a longer "line" is not read further.
inline constexpr size_t kMaxTextLineBytes = 4096;

enum class TTextQueryStatus {
  kReplied,       // Reply holds the reply text
  kEmptyReply,    // a length outside 1..89,999: Reply cleared
  kNotConnected,  // nothing sent, Reply unchanged
  kRefused,       // the request held CR or LF: nothing sent, Reply unchanged
  kIoError,       // connected, then an error or time-out: Reply unchanged
};

struct TTextQueryTarget {
  std::string host;
  uint16_t port = 0;
  platform::ProxySettings proxy;
  int timeoutMs = kTextQueryTimeoutMs;
};

// The site chosen at the last press of 连接: SiteAddress, SiteTextPort and DataProxy.
TTextQueryTarget CurrentTextQueryTarget();

// One query; returns when it has ended. On the GUI thread window messages keep flowing
// meanwhile (the exchange runs on a helper thread); elsewhere it simply blocks. Each
// connect and read waits at most target.timeoutMs, the whole query at most 30 s.
// Progress goes to `progress` on the calling thread as mcProgressStart / mcProgress /
// mcProgressEnd when it is set.
TTextQueryStatus QueryText(const TTextQueryTarget& target, std::string_view request, std::string& reply,
                           IMainCommandSink* progress = nullptr);
// The same against the current site.
TTextQueryStatus QueryText(std::string_view request, std::string& reply, IMainCommandSink* progress = nullptr);

}  // namespace qerno::channel
