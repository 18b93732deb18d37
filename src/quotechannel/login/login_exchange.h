#pragma once
// The protocol 1.9 login exchange: what pressing 连接 does, the exchange itself
// (TfrmComm.Login), the waits for the login and server-information replies, and the texts
// of refused logins. The login window drives it through TLoginView; the TCP requests the
// login runs go through TLoginRequests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/name_lookup.h"
#include "platform/one_at_a_time.h"
#include "platform/socks5_udp.h"
#include "quotechannel/protocol/main_command_sink.h"  // mcLoggedIn, mcAutoChat, mcCloseMain
#include "quotechannel/protocol/site_settings.h"      // kNameServiceTimeoutMs
#include "quotechannel/protocol/udp_protocol.h"

class QTimer;

namespace qerno::platform {
class IniReadWrite;
}

namespace qerno::channel {

class TSessionUpkeep;

// The account that gets quote mode 4.
inline constexpr char kQuoteMode4Account[] = "6666";

enum class TLoginField { kUserName, kPassword, kSiteList };

// The login window as the exchange needs it.
class TLoginView {
 public:
  virtual ~TLoginView() = default;
  virtual void SetStatus(const std::string& text) = 0;  // Label4
  virtual std::string Status() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetReconnectText(const std::string& text) = 0;  // Label_OutTimeAutoCon
  virtual void SetConnectEnabled(bool enabled) = 0;             // Button1
  virtual void Focus(TLoginField field) = 0;
  // A modal box with an OK button, of the user's own action; `error` for the error style.
  virtual void MessageBox(const std::string& text, const std::string& title, bool error) = 0;
  // A box that a reply brings (a refused login, the site's login text): never opened inside
  // the handler of the datagram; shown on a later turn of the event loop, one at a time.
  virtual void Notice(const std::string& text, const std::string& title, bool error) = 0;
  // Opens a web address with the desktop's browser.
  virtual void OpenUrl(const std::string& url) = 0;
  virtual bool IsVisible() const = 0;
  virtual void Hide() = 0;
  // Shown modally after a session time-out.
  virtual void ShowModal() = 0;
  // WM_MAINCOMMAND to the main window.
  virtual void SendMainCommand(int command, int lParam) = 0;
};

// The TCP side of the login: the synchronous requests and the request state it resets.
class TLoginRequests {
 public:
  virtual ~TLoginRequests() = default;
  // Runs request 20202, 14000 or 1000 synchronously and dispatches its reply; true when a
  // reply arrived and was stored.
  virtual bool RunSync(int16_t type) = 0;
  // Queues request 151, the login notice.
  virtual void QueueLoginNotice() = 0;
  // At 连接, before the site is taken: the requests of the last login are ended, the first
  // CodeCount entries of SeriesRequestState go to Position 0, Received 0, Ready 1, and the
  // other per-login resets of the request side.
  virtual void ResetForLogin() = 0;
  virtual void ClearKLineRequestState() = 0;
  virtual void ClearSeriesRequestState() = 0;
};

// What the user entered in the login window when pressing 连接.
struct TConnectInput {
  std::string account;
  std::string password;  // the bytes to send (see DecodeStoredPassword)
  std::optional<std::string> site;  // the selected site, nullopt when none
  bool savePassword = true;
  bool autoDownload = false;
  bool autoReconnect = true;  // 断线自动连接
};

// Time limits of the waits (the defaults are the protocol's; tests shorten them).
struct TLoginWaitLimits {
  int loginReplyMs = 3000;
  int serverInfoMs = 1000;
  int reconnectPauseMs = 1000;
  int nameServiceMs = kNameServiceTimeoutMs;
};

class TLoginExchange : public TLoginReplyHandler {
 public:
  TLoginExchange(TUdpChannel& channel, TLoginView& view, TLoginRequests& requests);
  ~TLoginExchange() override;
  TLoginExchange(const TLoginExchange&) = delete;
  TLoginExchange& operator=(const TLoginExchange&) = delete;

  void SetUpkeep(TSessionUpkeep* upkeep) { upkeep_ = upkeep; }
  void SetWaitLimits(const TLoginWaitLimits& limits) { limits_ = limits; }
  const TLoginWaitLimits& WaitLimits() const { return limits_; }

  // Pressing 连接: checks the input, reads the site and the settings, runs Login and
  // stores what a successful login keeps. true when logged in.
  bool Connect(const TConnectInput& input);
  // Whether a login (连接, the quick reconnect of the session upkeep, the heartbeat's new
  // login) is running. Whatever asks for a login meanwhile gets none, and 连接 is greyed.
  bool LoginInFlight() const { return flight_.Running(); }
  // Marks a login as running until the pass goes; an empty pass while one runs.
  [[nodiscard]] platform::OneAtATime::Pass BeginLogin();
  // Logins begun in this run: a press that was due finds whether one ran meanwhile.
  uint64_t LoginsBegun() const { return loginsBegun_; }

  // The hold of a login that runs as work of its own, over several turns of the event
  // loop: it keeps the pass, and 连接 greyed, until it goes.
  class THold {
   public:
    explicit THold(TLoginExchange& exchange);
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TLoginExchange& exchange_;
    platform::OneAtATime::Pass pass_;
  };
  // Null while a login runs.
  [[nodiscard]] std::unique_ptr<THold> HoldForLogin();

  // One login request whose reply the channel reads like any other datagram: the request
  // goes out and the call returns, with no wait. `done` runs once, on a later turn of the
  // event loop, with whether a session opened: false after the reply's time limit (the
  // status line says so), a refusal, or 盘后分析. The caller holds the pass.
  void SendLoginRequest(int32_t value, int32_t param, std::function<void(bool opened)> done);
  // The new login of a heartbeat reply that says the site lost the session: a request of
  // its own under a hold of its own, told to the main window as a reconnect attempt. A
  // session it opens is restored as a quick reconnect's is. `done` does not run for a
  // login given up (盘后分析, the program's end). false, with nothing sent, while a login
  // runs (that login settles the session).
  bool LogInAgain(int32_t value, int32_t param, std::function<void(bool opened)> done);
  // The window goes (FormDestroy): no request is followed up and nothing is told any more.
  void Shutdown();

  // 盘后分析 while a login runs (it presses from inside one of the login's waits): the
  // login ends at its next step without a word, a countdown or a report to the main
  // window, and a session the site already opened for it is logged out. The channel
  // forgets the site until the next login, so no late reply of it reaches the window
  // that now works on the stored data. Nothing when no login runs.
  void AbandonLogin();
  // The running login was abandoned: every wait of it ends and it goes no further.
  bool LoginAbandoned() const { return abandoned_; }

  // The last input of Connect, which the reconnect countdown presses again.
  const TConnectInput& LastInput() const { return lastInput_; }
  // The code of the last refused login of Connect (1: wrong user or password), 0 when none.
  int LastRefusalCode() const { return lastRefusalCode_; }

  // The exchange itself; `password` is bytes, sent as they are.
  bool Login(std::string_view user, std::string_view password, std::string_view address);
  // Sends a request and, for 11000 and 998, waits for the reply (the login of 连接 only).
  bool SendUdpAndWait(int16_t command, int32_t value, int32_t param);

  // TLoginReplyHandler
  void ShowLoginError(int command, int value, int code) override;
  void ShowLoginText(const std::string& text, bool quiet) override;
  void LoginAccepted() override;

  // The control connection of the SOCKS5 association, open for the session.
  platform::Socks5UdpAssociation& Socks5() { return socks5_; }

 private:
  // The running login goes no further: 盘后分析 or closing the window abandoned it, or the
  // program ends (the main window it would report to is closing).
  bool Ended() const;
  // Lets pending events run once (the steps of 连接's own login).
  static void ProcessEvents();
  bool OpenProxyAssociation(uint32_t siteAddress);
  platform::EventsLookup ResolveSite(std::string_view address);
  void StoreLoginSettings(const TConnectInput& input);
  // The pending request of SendLoginRequest has its outcome; `done` runs later.
  void FinishLoginRequest(bool opened);
  void LoginRequestTimedOut();

  TUdpChannel& channel_;
  TLoginView& view_;
  TLoginRequests& requests_;
  TSessionUpkeep* upkeep_ = nullptr;
  TLoginWaitLimits limits_;
  platform::OneAtATime flight_;
  TConnectInput lastInput_;
  int lastRefusalCode_ = 0;
  platform::Socks5UdpAssociation socks5_;
  bool socks5Enabled_ = false;
  platform::ProxySettings proxy_;
  bool getUdpPortMode_ = false;
  bool downCode_ = false;
  std::string logErrMessage_;
  bool resolvedFromNameService_ = false;
  bool abandoned_ = false;
  bool shutdown_ = false;
  uint64_t loginsBegun_ = 0;
  // The time limit of the pending request; also what the outcomes are posted to, so none
  // runs after the exchange is gone.
  std::unique_ptr<QTimer> requestTimer_;
  std::function<void(bool)> requestDone_;
  std::unique_ptr<THold> againHold_;
};

// The status text of a login reply code; empty for codes without one.
std::string LoginErrorText(int code);
// Whether a reply code also shows a message box.
bool LoginErrorHasBox(int code);

// "Daily\" of the program folder emptied of its files.
void ClearDailyFolder();

// LoginUserNumber of an account text: 10 or more characters drop their first three.
int32_t AccountNumberOf(std::string_view account);
// An account text the login accepts: a 32-bit integer other than -1.
bool IsAccountNumber(std::string_view account);

// The text the first login of this run was made at, "YYYYMMDD/hh:nn:ss".
extern std::string FirstLoginTime;
// The chat client's window title, from "Chat\config.ini" after each login.
extern std::string ChatWindowTitle;

}  // namespace qerno::channel
