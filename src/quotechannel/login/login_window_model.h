#pragma once
// The login window TfrmComm without its widgets: the site list, the account and password,
// the check boxes and their settings, the status lines, and the buttons. It owns the UDP
// side of the session (NMUDP1), the login exchange and the session upkeep, and is the
// exchange's TLoginView. The Qt view paints it and forwards input; tests drive it directly.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/login/login_exchange.h"
#include "quotechannel/login/speed_test.h"  // kSpeedUnknown, TSpeedTestOptions

namespace qerno::platform {
class ISpeechEngine;
}

namespace qerno::channel {

class IMainCommandSink;
class TSessionUpkeep;
class TUdpChannel;

inline constexpr uint16_t kLoginUdpLocalPort = 10000;  // NMUDP1's local port
inline constexpr char kSelectServerCaption[] = "选择服务器：";
inline constexpr char kLoginWindowCaption[] = "登录服务器";
inline constexpr int kSiteListNarrowWidth = 177;
inline constexpr int kSiteListWideWidth = 200;
inline constexpr size_t kSiteListWideFrom = 8;  // sites from which the list is wide
// What only the widgets can do.
class TLoginWindowUi {
 public:
  virtual ~TLoginWindowUi() = default;
  // The model's state changed: repaint from it.
  virtual void ModelChanged() = 0;
  virtual void MessageBox(const std::string& text, const std::string& title, bool error) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool Ask(const std::string& text, const std::string& title) = 0;
  // Opens an address IsWebAddress accepted, with the desktop's browser.
  virtual void OpenUrl(const std::string& url) = 0;
  // Opens a file of the program folder with the desktop's program for it.
  virtual void OpenLocalFile(const std::filesystem::path& file) = 0;
  virtual void Focus(TLoginField field) = 0;
  virtual void FocusConnect() = 0;
  virtual bool IsVisible() const = 0;
  virtual void Hide() = 0;
  virtual void ShowModal() = 0;
};

// Where the window meets the rest of the program. The services of the window (speed test,
// site-list update, code-table watch) run by themselves; a hook that is set replaces one.
struct TLoginWindowHooks {
  std::function<void()> created;          // end of FormCreate
  std::function<void()> destroyed;        // start of FormDestroy
  std::function<void()> stopSpeedTest;    // besides setting SpeedTestStop
  std::function<void()> speedTest;        // 测速
  std::function<void()> updateSiteList;   // 更新站点列表
  std::function<void()> activated;        // FormActivate: the automatic update
  std::function<void(bool)> realDownCodeClicked;  // 实时监控代码表更新
  // A login found another code-table date while the watch is on: the code-table notice
  // (TForm_Clew.ShowCountdown), which the main window owns.
  std::function<void()> codeTableChanged;
};

struct TSiteRow {
  std::string name;
  std::string speed = kSpeedUnknown;
};

// Whether a line of a login text may be opened in the browser: an absolute http or https
// address with a host and nothing that is not part of an address.
bool IsWebAddress(std::string_view text);

class TLoginWindowModel : public TLoginView {
 public:
  struct Options {
    uint16_t udpLocalPort = kLoginUdpLocalPort;  // taken by another program: any free port
    TLoginRequests* requests = nullptr;          // null: the request queue's synchronous runner
    TLoginWaitLimits waitLimits;
    TSpeedTestOptions speedTest;  // the probe's time (tests shorten it)
    // The speech engine of SetupVoice; null: the program's espeak-ng voice.
    std::function<std::unique_ptr<platform::ISpeechEngine>()> speechEngine;
  };

  TLoginWindowModel(TLoginWindowUi& ui, IMainCommandSink* sink, TLoginWindowHooks hooks = {});
  TLoginWindowModel(TLoginWindowUi& ui, IMainCommandSink* sink, TLoginWindowHooks hooks, Options options);
  ~TLoginWindowModel() override;
  TLoginWindowModel(const TLoginWindowModel&) = delete;
  TLoginWindowModel& operator=(const TLoginWindowModel&) = delete;

  // --- Life of the window ----------------------------------------------------------------
  void FormCreate();
  void FormDestroy();  // also run by the destructor, once
  void FormActivate();
  // The close box, Esc: the window is hidden. A login of 连接 still running ends there as
  // at 盘后分析 (a session the site opened for it is logged out), and the reconnect
  // countdown stops: nothing logs in behind the closed window.
  void FormClose();

  // --- State ------------------------------------------------------------------------------
  const std::vector<TSiteRow>& Sites() const { return sites_; }
  std::optional<size_t> SelectedSite() const { return selected_; }
  std::optional<std::string> SelectedSiteName() const;
  int SiteListWidth() const { return sites_.size() < kSiteListWideFrom ? kSiteListNarrowWidth : kSiteListWideWidth; }
  const std::string& Account() const { return account_; }
  const std::string& Password() const { return password_; }  // bytes, as sent
  std::string PasswordText() const;  // as the edit shows it
  const std::string& ServerLabel() const { return serverLabel_; }  // Label1
  // The site's ticker text ("Tel" of its section), read when a site is chosen and at 连接.
  const std::string& ScrollText() const { return scrollText_; }
  const std::string& StatusText() const { return status_; }         // Label4
  const std::string& ReconnectText() const { return reconnectText_; }  // Label_OutTimeAutoCon
  const std::string& Caption() const { return caption_; }
  bool ConnectEnabled() const { return connectEnabled_; }
  bool SavePassword() const { return savePassword_; }
  bool AutoDownload() const { return autoDownload_; }
  bool AutoDownloadVisible() const { return autoDownloadVisible_; }  // 同步数据: NewMode sites
  bool AutoReconnect() const;
  bool AutoDemoCon() const { return autoDemoCon_; }
  bool RealDownCode() const { return realDownCode_; }
  // A login of 连接 runs (its waits run window events). The commands that would change
  // the sites or the chosen one are off meanwhile: the login keeps the site it set out with,
  // and nothing chooses another behind the window the login hides.
  bool Connecting() const { return connecting_; }
  bool SpeedTestEnabled() const { return speedTestEnabled_ && !connecting_; }              // Button_ConDemo
  bool SiteListUpdateEnabled() const { return siteListUpdateEnabled_ && !connecting_; }    // SpeedButton_GetNewIP
  bool SiteSetupEnabled() const { return !connecting_; }                                   // Button3
  bool SiteListEnabled() const { return !connecting_; }                                    // ListView_Long
  // The reply code of the last refused login of this window (0 after success or none).
  int LastRefusalCode() const { return exchange_->LastRefusalCode(); }

  // --- Input ------------------------------------------------------------------------------
  // ListView_LongChange; refused (the list shows the chosen site again) while Connecting().
  void SelectSite(std::optional<size_t> row);
  void SetAccount(std::string text) { account_ = std::move(text); }
  void SetPassword(std::string bytes) { password_ = std::move(bytes); }
  // What the password edit holds: an unchanged display keeps the stored bytes.
  void SetPasswordText(std::string_view text);
  void SetSavePassword(bool on) { savePassword_ = on; }
  void SetAutoDownload(bool on) { autoDownload_ = on; }
  void AutoReconnectClicked(bool on);  // 断线自动连接
  void AutoDemoConClicked(bool on);    // 自动更新选择最快站点
  void RealDownCodeClicked(bool on);   // 实时监控代码表更新
  // A speed column text, set by the speed test.
  void SetSpeedText(size_t row, std::string text);

  // --- Buttons ----------------------------------------------------------------------------
  // 连接; true when logged in. Pressed while the site setup is open (the reconnect
  // countdown presses it), the press waits for the setup to close; pressed while a speed
  // test runs, the test stops and the login starts once it has returned.
  bool Button1Click();
  void Button2Click();  // 盘后分析
  void Button4Click();  // 退出系统
  void SpeedTestClick();       // 测速; nothing while Connecting()
  void UpdateSiteListClick();  // 更新站点列表; nothing while Connecting()
  // 设置: `runSetup` shows the site setup modally and returns the site selected when it
  // closed. Nothing while Connecting().
  void SiteSetupClick(const std::function<std::string()>& runSetup);
  // Sets SpeedTestStop and SiteListUpdateStop: the buttons, closing the window and the site
  // setup (设置).
  void StopSpeedTest();
  // After the site setup dialog or a site-list update: the list read again and the site
  // `select` chosen when it is still listed.
  void ReloadSites(const std::string& select = {});
  // 复制IP到剪切板: the selected site's address.
  std::string ClipboardText() const;

  TLoginExchange& Exchange() { return *exchange_; }
  TSessionUpkeep& Upkeep() { return *upkeep_; }
  TUdpChannel& Channel() { return *channel_; }

  // --- TLoginView -------------------------------------------------------------------------
  void SetStatus(const std::string& text) override;
  std::string Status() const override { return status_; }
  void SetCaption(const std::string& text) override;
  void SetReconnectText(const std::string& text) override;
  void SetConnectEnabled(bool enabled) override;
  void Focus(TLoginField field) override { ui_.Focus(field); }
  void MessageBox(const std::string& text, const std::string& title, bool error) override {
    ui_.MessageBox(text, title, error);
  }
  void Notice(const std::string& text, const std::string& title, bool error) override;
  void OpenUrl(const std::string& url) override;
  bool IsVisible() const override { return ui_.IsVisible(); }
  void Hide() override { ui_.Hide(); }
  void ShowModal() override { ui_.ShowModal(); }
  void SendMainCommand(int command, int lParam) override;

 private:
  struct Services_;
  struct Notices_;
  void AfterLogin();
  void LoadSite(std::optional<size_t> row);
  void Changed() { ui_.ModelChanged(); }

  TLoginWindowUi& ui_;
  IMainCommandSink* sink_;
  TLoginWindowHooks hooks_;
  Options options_;
  std::unique_ptr<TUdpChannel> channel_;
  std::unique_ptr<TLoginRequests> ownRequests_;
  std::unique_ptr<TLoginExchange> exchange_;
  std::unique_ptr<TSessionUpkeep> upkeep_;
  std::unique_ptr<Services_> services_;
  std::unique_ptr<Notices_> notices_;
  bool destroyed_ = false;

  std::vector<TSiteRow> sites_;
  std::optional<size_t> selected_;
  std::string account_, password_;
  std::string scrollText_;
  std::string serverLabel_ = kSelectServerCaption;
  std::string status_, reconnectText_;
  std::string caption_ = kLoginWindowCaption;
  bool connectEnabled_ = true;
  bool savePassword_ = true;
  bool autoDownload_ = false;
  bool autoDownloadVisible_ = false;
  bool autoDemoCon_ = false;
  bool realDownCode_ = false;
  bool speedTestEnabled_ = true;
  bool siteListUpdateEnabled_ = true;
  bool connecting_ = false;
  bool siteSetupOpen_ = false;
  bool pressAfterSetup_ = false;
  bool speedTestRunning_ = false;
  bool pressAfterTest_ = false;
};

}  // namespace qerno::channel
