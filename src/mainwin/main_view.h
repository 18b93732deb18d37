#pragma once
// What the main window's models ask of the window and of the neighbouring windows: the
// controls they write, the boxes they show and the services of later subsystems. TfrmMain
// implements it; tests record it. Every default does nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

using channel::TQuoteUpdateItem;

// The 40 bytes of a chart view rectangle, handed on unread.
using TViewRectBytes = std::array<std::byte, 40>;

class TMainView {
 public:
  virtual ~TMainView() = default;

  // Status bar: plStatus and plDate.
  virtual void SetStatusText(const std::string& text) {}
  // The status bar's mark of a lost quote link, and the quote tables greyed with it.
  virtual void ShowLinkLost(bool lost) {}
  virtual void SetDateText(const std::string& text) {}
  // The scrolling ticker CoolScrollingText1 (red keeps its text).
  virtual bool TickerIsRed() const { return false; }
  virtual void SetTickerText(const std::string& text) {}
  // Gauge1.
  virtual void ShowProgress(bool shown) {}
  virtual void SetProgress(int64_t percent) {}
  // Timer1, the 500 ms main timer.
  virtual void EnableMainTimer() {}
  // Captions of menu items by component name ("N3", "N121").
  virtual void SetMenuCaption(std::string_view item, const std::string& caption) {}
  // Shows a page by caption (TfrmMain.ShowPage).
  virtual void ShowPage(const std::string& caption) {}
  // The page shown asks again for its charts' and tick lists' data, for the instrument,
  // periods and indicator sets it shows, as a switch to it would, without the switch.
  virtual void RefreshPageData() {}
  virtual void CloseMain() {}
  // A modal box with an OK button, of the user's own action: on screen now.
  virtual void MessageBox(const std::string& text, const std::string& title, bool error) {}
  // A box of a handler (a datagram, a reply, a timer tick): never opened inside it; shown
  // on a later turn of the event loop, one at a time, its text as plain text.
  virtual void Notice(const std::string& text, const std::string& title, bool error) {}

  // Chat items: TBItem_AutoChat, TBItem_Chat and the floating chat button.
  virtual void SetAutoChatChecked(bool checked) {}
  virtual bool AutoChatChecked() const { return false; }
  virtual bool ChatItemVisible() const { return false; }
  virtual bool ChatButtonVisible() const { return false; }
  virtual void ClickChat() {}

  virtual void ReleaseDrawTools() {}        // ToolBar_DrawLine buttons up
  virtual void ClickSavePageSpecial() {}    // TBItem_SavePage_Special
  virtual void ReloadBlockTabs() {}         // over the current page
  virtual void ShowBlockByName(const std::string& name) {}  // the quote page with a list
  virtual void SyncViewRect(const TViewRectBytes& rect) {}  // every chart of the page
  virtual void BindProto20Data() {}         // OnData19 -> Proto20DataArrive

  // News filter of the main window: CheckBox_SelNewNews and Edit_NewsFind.
  virtual bool NewsFilterChecked() const { return false; }
  virtual std::string NewsFilterText() const { return {}; }

  // The live road's neighbours.
  virtual void UpdateServerClock(const TQuoteUpdateItem& item) {}
  virtual bool VoiceShown() const { return false; }          // TForm_VoicepPrice
  virtual void QueueVoiceQuote(const TQuoteUpdateItem& item) {}
  virtual void NotifyTradeProgram(const TQuoteUpdateItem& item) {}
  // Page command 12 also reaches the depth window.
  virtual void DepthAfterQuote(const TQuoteUpdateItem& item) {}
};

// A ticket a double click on a bid or ask price prepares: the instrument as
// SetCodeAndPrices takes it, then (when Change is set) the ticket's side, open/close,
// lots and the clicked price, which stays the ticket's price.
struct TQuoteTicket {
  int CodeIndex = -1;
  int Decimals = 0;
  std::string TradeCode;
  std::string Last, Bid, Ask;  // integer texts in units of the last decimal
  bool Change = false;         // false: side, open/close, lots and price stay as they are
  int Side = 0;                // bobuyway: 0 buy, 1 sell
  int OpenClose = 0;           // bokp: 0 open, 1 close, 2 close today
  std::optional<std::string> Lots;  // ledtNum; none: unchanged
  std::string Price;           // ledtPrice: decimal text
  bool SideChanged = false;    // bobuyway's OnChange fires (the ticket is recoloured)
  bool FocusLots = false;      // ledtNum takes the focus when logged in and enabled
};

// What the main window needs of the order-entry window; the trading subsystem implements
// it and registers it.
class TOrderEntry {
 public:
  virtual ~TOrderEntry() = default;
  // Panel_Entrust_Main or the order-entry window is visible.
  virtual bool IsShown() const = 0;
  // Prices are integer texts in units of the instrument's last decimal (`decimals`).
  virtual void SetCodeAndPrices(int codeIndex, int decimals, const std::string& tradeCode,
                                const std::string& last, const std::string& bid,
                                const std::string& ask) = 0;
  // A double click's ticket; the window comes to the front when it is shown by itself.
  virtual void FillTicket(const TQuoteTicket& ticket) {
    SetCodeAndPrices(ticket.CodeIndex, ticket.Decimals, ticket.TradeCode, ticket.Last, ticket.Bid, ticket.Ask);
  }
  // TradeLoggedIn: the window is logged in to a trading account.
  virtual bool LoggedIn() const { return false; }
  // The trading server's price tick of a trade code (a decimal text), when it sent one.
  virtual std::optional<std::string> ServerTick(const std::string& tradeCode) const { return std::nullopt; }
  virtual void UpdateFromQuote(const TQuoteUpdateItem& item) = 0;
  // TBItem_Entrust: shows the order-entry window, or hides it when it is shown.
  virtual void ToggleShown() {}
  // The program ends, its own question answered: the order-entry window signs out
  // without asking again, and stops its connections and threads.
  virtual void ProgramClosing() {}
};

// The login window as the packet dispatcher needs it; the login task binds it to the
// login window and its session upkeep. Nothing here waits: a login the dispatcher asks for
// is work of its own, whose reply the channel reads like any other datagram.
class TLoginWindowLink {
 public:
  virtual ~TLoginWindowLink() = default;
  virtual void SetStatus(const std::string& text) {}  // Label4
  virtual bool IsVisible() const { return false; }
  // Shown modal to the program, without a loop of its own.
  virtual void ShowModal() {}
  virtual void Focus() {}
  virtual void StopWatchdog() {}                       // tmrCheckTimeOut
  virtual bool AutoReconnectChecked() const { return false; }  // CheckBox_OutTimeAutoCon
  // TfrmComm.AutoReconnect: the attempts start and the call returns; `failed` runs later,
  // once, when every attempt failed. false, with nothing started, while a login runs.
  virtual bool StartReconnect(std::function<void()> failed) { return false; }
  virtual void StartReconnectCountdown() {}            // Timer_OutTimeAutoCon
  // One login request again (the site lost the session): sent, and `done` runs later with
  // whether a session opened. false, with nothing sent, while a login runs.
  virtual bool LogInAgain(int32_t value, int32_t param, std::function<void(bool opened)> done) { return false; }
  // A late login reply gave the session back: the countdown and the window of its end go.
  virtual void SessionRestored() {}
  // The user logged out: a login under way ends unreported, and nothing logs in again by
  // itself (no heartbeat, quick reconnect or countdown runs on).
  virtual void EndSession() {}
};

}  // namespace qerno::mainwin
