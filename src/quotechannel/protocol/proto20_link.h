#pragma once
// What the protocol 1.9 channel asks of the protocol 2.0 adapter. The adapter lives in the
// quote-service library, which links this one; it registers itself through Proto20To19
// when the login window is created with Run20ServerCAP set, and unregisters when it goes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qerno::channel {

// Kinds of TProto20To19::Request.
inline constexpr int kProto20CommandPacket = 0;  // a TUdpRequest, 24 or 104 bytes
inline constexpr int kProto20DataRequest = 1;    // a 32-byte TTcpRequest as built

// Kinds of OnData19.
inline constexpr uint16_t kProto19Datagram = 0;
inline constexpr uint16_t kProto19DataReply = 1;
inline constexpr uint16_t kProto19CodeTableNotice = 2;

// (Kind, Data, reserved, Len): one rebuilt protocol 1.9 item, raised on the GUI thread.
using TProto19DataEvent = std::function<void(uint16_t kind, const void* data, int reserved, size_t len)>;

class TProto20To19 {
 public:
  virtual ~TProto20To19() = default;

  // Starts the protocol 2.0 login; true when the session is online.
  virtual bool Start() = 0;
  // A protocol 1.9 request; the bytes are copied before the call returns.
  virtual void Request(int kind, const void* data, size_t len) = 0;
  // Answers request 998 with a rebuilt server-information datagram through OnData19.
  virtual void SendServerInfo() = 0;
  // The address of news item `index` of the last news list; empty when out of range.
  virtual std::string GetNewsURL(int index) const = 0;
  virtual std::string NewsServerIP() const = 0;
  virtual uint16_t NewsServerPort() const = 0;  // 8080 unless the service says otherwise

  TProto19DataEvent OnData19;
  // A message for the user that no datagram carries (an instrument beyond the service's
  // registration limit, a cache file that could not be written); the main window shows it
  // in its status bar. Raised on the GUI thread.
  std::function<void(const std::string& text)> OnStatusText;
  // The service's quote link went down (true: its reconnect failed, the quotes stand) or
  // came back (false). Raised on the GUI thread.
  std::function<void(bool lost)> OnLinkLost;
  // The instrument's trades up to the day's total `total` may have gone unheard (its quote
  // link was down): the items that bring that total do not tell its own trade from those
  // before it. Raised on the GUI thread, before those items.
  std::function<void(int codeIndex, int32_t total)> OnTradesMissed;
};

// The registered adapter; null when protocol 2.0 is not in use.
inline TProto20To19* Proto20To19 = nullptr;

}  // namespace qerno::channel
