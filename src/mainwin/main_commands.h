#pragma once
// TfrmMain.WMMainCommand: the one synchronous entry through which every subsystem tells
// the main window about an event (WM_MAINCOMMAND). Most events become page commands on
// the current page; the rest change the window's own controls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mainwin/main_command_codes.h"
#include "mainwin/main_view.h"
#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {

struct TMainSettings;

// Transfers are shown against this many bytes.
inline constexpr int64_t kProgressFullBytes = 13000;

// The argument of one message: an integer, a text, an item or a view rectangle, as the
// sub-code says. Pointers are the sender's; the handler copies what it keeps.
struct TMainCommandArg {
  int64_t value = 0;
  const std::string* text = nullptr;  // UTF-8; null = nil text
  const TQuoteUpdateItem* item = nullptr;
  const TViewRectBytes* rect = nullptr;
};

class TMainCommands : public TMainCommandTarget {
 public:
  TMainCommands(TPageSystem& pages, TMainView& view, const TMainSettings& settings);

  // The message handler. Codes outside the protocol are ignored.
  void WMMainCommand(int command, const TMainCommandArg& arg);

  // Convenience senders of the argument kinds.
  void Send(int command, int64_t lParam = 0) { WMMainCommand(command, {lParam}); }
  void SendText(int command, const std::string& text) {
    TMainCommandArg a;
    a.text = &text;
    WMMainCommand(command, a);
  }
  void SendItem(int command, const TQuoteUpdateItem& item) {
    // The live items' two commands, around the store of every item: straight to the page,
    // as the handler sends them, without the handler's own call.
    if (command == mcBeforeQuote || command == mcAfterQuote) {
      pages_.BroadcastPageCommand(nullptr, command == mcBeforeQuote ? pcBeforeQuote : pcAfterQuote, item);
      return;
    }
    TMainCommandArg a;
    a.item = &item;
    WMMainCommand(command, a);
  }
  void SendViewRect(const TViewRectBytes& rect) {
    TMainCommandArg a;
    a.rect = &rect;
    WMMainCommand(mcSyncViewRect, a);
  }

  // TMainCommandTarget (the panels' mcResetPanels).
  void SendMainCommand(int command, int64_t lParam) override { Send(command, lParam); }
  void ShowError(const std::string& text, const std::string& caption) override { view_.MessageBox(text, caption, true); }

  void SetOrderEntry(TOrderEntry* orderEntry) { orderEntry_ = orderEntry; }
  // Sends one protocol 1.9 request (SendUdpRequest unless replaced).
  std::function<bool(int16_t command, int32_t value, int32_t param)> SendUdp;

  // Runs first at mcLoggedIn (the packet dispatcher starts its session there).
  std::function<void()> OnLoggedIn;

  // Set by mcDataChanged; the look-code timer consumes it.
  bool DataChanged = false;
  // Running byte count of the current transfer.
  int64_t ProgressBytes = 0;
  // The quote link is down (a reconnect runs or failed) until one succeeds or a login opens it.
  bool LinkLost() const { return linkLost_; }

 private:
  void OtherCommand(int command, const TMainCommandArg& arg);
  void LoggedIn();
  void SetLinkLost(bool lost);

  TPageSystem& pages_;
  TMainView& view_;
  const TMainSettings& settings_;
  TOrderEntry* orderEntry_ = nullptr;
  bool linkLost_ = false;
  bool loggedInBefore_ = false;  // mcLoggedIn came before in this run
};

// "\r\n" becomes two blanks (ticker and status line texts).
std::string JoinLines(std::string_view text);

}  // namespace qerno::mainwin
