#pragma once
// WM_MAINCOMMAND as the windows of the quote channel send it: one synchronous call to the
// main window, which implements this interface once it exists. The numbers are the
// message's sub-codes and must not change.
#include <cstdint>

namespace qerno::channel {

// Commands the login sends to the main window.
inline constexpr int mcLoggedIn = 0;
inline constexpr int mcAutoChat = -4;
inline constexpr int mcCloseMain = -5;
inline constexpr int mcReconnectState = -6;

// Transfer progress of the TCP clients: the progress bar of the main window.
inline constexpr int mcProgressStart = 35;  // arg: the bytes expected
inline constexpr int mcProgress = 36;       // arg: the bytes transferred so far
inline constexpr int mcProgressEnd = 37;    // arg: 0

class IMainCommandSink {
 public:
  virtual ~IMainCommandSink() = default;
  // A pointer argument may point into the caller's stack: the receiver copies what it keeps.
  virtual intptr_t MainCommand(int code, intptr_t arg) = 0;
};

}  // namespace qerno::channel
