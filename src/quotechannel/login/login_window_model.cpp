#include "quotechannel/login/login_window_model.h"

#include <QUrl>

#include <utility>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/gui_thread.h"
#include "platform/speech.h"
#include "platform/window_boxes.h"
#include "quotechannel/login/code_notice_model.h"
#include "quotechannel/login/login_requests.h"
#include "quotechannel/login/login_services.h"
#include "quotechannel/login/session_upkeep.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/login/speed_test.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/main_command_sink.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_files.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

namespace {

constexpr int kTickChartSpanAtLogin = 200;

platform::IniFile SiteInfo() { return SiteInfoFile(); }

}  // namespace

// The services the window hosts for the run, and the window as each of them sees it.
struct TLoginWindowModel::Services_ : TSpeedTestRows, TSiteListUpdateUi {
  explicit Services_(TLoginWindowModel& model) : model_(model) {}

  // TSpeedTestRows: the rows of ListView_Long.
  size_t RowCount() const override { return model_.sites_.size(); }
  std::string RowSite(size_t row) const override {
    return row < model_.sites_.size() ? model_.sites_[row].name : std::string();
  }
  void SetSpeedText(size_t row, const std::string& text) override { model_.SetSpeedText(row, text); }
  void SetTestEnabled(bool enabled) override {
    model_.speedTestEnabled_ = enabled;
    model_.Changed();
  }
  void SelectRow(size_t row) override { model_.SelectSite(row); }

  // TSiteListUpdateUi
  void SetUpdateEnabled(bool enabled) override {
    model_.siteListUpdateEnabled_ = enabled;
    model_.Changed();
  }
  void ReloadSiteList() override { model_.ReloadSites(); }
  void ShowMessage(const std::string& text, const std::string& title) override {
    model_.ui_.MessageBox(text, title, false);
  }
  bool AutoDemoCon() const override { return model_.autoDemoCon_; }
  void RunSpeedTest() override { model_.SpeedTestClick(); }

  TLoginWindowModel& model_;
  std::unique_ptr<TArbitrageSettings> arbitrage;
  std::unique_ptr<TVoiceEngine> voice;
};

// The boxes that replies bring, shown one at a time once their handler returned.
struct TLoginWindowModel::Notices_ : platform::TBoxDialogs {
  explicit Notices_(TLoginWindowUi& ui) : ui_(ui), boxes(*this, platform::PostToGui) {}

  bool Confirm(const std::string& text) override { return ui_.Ask(text, ""); }
  void Inform(const std::string& text) override { ui_.MessageBox(text, "", false); }
  void Notice(const std::string& text, const std::string& title, bool error) override {
    ui_.MessageBox(text, title, error);
  }

  TLoginWindowUi& ui_;
  platform::TWindowBoxes boxes;
};

bool IsWebAddress(std::string_view text) {
  if (text.empty() || text.size() > 2048) return false;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

TLoginWindowModel::TLoginWindowModel(TLoginWindowUi& ui, IMainCommandSink* sink, TLoginWindowHooks hooks)
    : TLoginWindowModel(ui, sink, std::move(hooks), Options{}) {}

TLoginWindowModel::TLoginWindowModel(TLoginWindowUi& ui, IMainCommandSink* sink, TLoginWindowHooks hooks,
                                     Options options)
    : ui_(ui), sink_(sink), hooks_(std::move(hooks)), options_(options), channel_(new TUdpChannel) {
  TLoginRequests* requests = options_.requests;
  if (!requests) {
    ownRequests_ = std::make_unique<TChannelLoginRequests>();
    requests = ownRequests_.get();
  }
  exchange_ = std::make_unique<TLoginExchange>(*channel_, *this, *requests);
  exchange_->SetWaitLimits(options_.waitLimits);
  upkeep_ = std::make_unique<TSessionUpkeep>(*exchange_, *this);
  upkeep_->SetConnectPress([this] { Button1Click(); });
  services_ = std::make_unique<Services_>(*this);
  notices_ = std::make_unique<Notices_>(ui_);
}

TLoginWindowModel::~TLoginWindowModel() { FormDestroy(); }

void TLoginWindowModel::FormCreate() {
  AppClosing = false;
  // NMUDP1 listens on its fixed port; when another program holds it, any free port does,
  // since the site answers the port a request came from.
  if (!channel_->Open(options_.udpLocalPort).ok()) channel_->Open(0);
  UdpChannel = channel_.get();

  auto ini = SiteInfo();
  savePassword_ = ini.ReadBool(kSystemSection, "SavePass", true);
  autoDownload_ = ini.ReadBool(kSystemSection, "AutoDownLoad", false);
  autoDemoCon_ = ini.ReadBool(kSystemSection, "AutoDemoCon", false);
  upkeep_->SetAutoReconnectChecked(ini.ReadBool(kSystemSection, "OutTimeAutoCon", true));
  realDownCode_ = false;  // the code-table watch starts off in every run
  ReloadSites(ini.ReadString(kSystemSection, "LastVisitName", ""));

  // The arbitrage expression of "tl.ini", written back when the window goes.
  services_->arbitrage = std::make_unique<TArbitrageSettings>();
  services_->arbitrage->Load();
  for (const auto& message : services_->arbitrage->Messages()) ui_.MessageBox(message, "提示", false);

  auto engine = options_.speechEngine ? options_.speechEngine() : nullptr;
  services_->voice = std::make_unique<TVoiceEngine>(std::move(engine));
  if (const auto installer = services_->voice->SetupVoice(ini)) {
    if (ui_.Ask(kVoicePackQuestion, kVoicePackTitle)) ui_.OpenLocalFile(*installer);
  }
  if (hooks_.created) hooks_.created();
}

void TLoginWindowModel::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (hooks_.destroyed) hooks_.destroyed();
  AppClosing = true;
  SpeedTestStop = true;
  notices_->boxes.Close();
  upkeep_->StopWatchdog();
  upkeep_->StopCountdown();
  upkeep_->StopReconnect();
  exchange_->Shutdown();
  exchange_->Socks5().Close();
  channel_->SetLoginHandler(nullptr);
  if (UdpChannel == channel_.get()) UdpChannel = nullptr;
  channel_->Close();
  services_->arbitrage.reset();  // writes "tl.ini" back
  services_->voice.reset();
}

void TLoginWindowModel::FormActivate() {
  ui_.FocusConnect();
  // Activated while 连接 waits (a box of the login closed): the automatic run comes at a
  // later activation, the flag that says it ran still clear.
  if (connecting_) return;
  if (hooks_.activated) {
    hooks_.activated();
  } else {
    AutoUpdateOnActivate(*services_);
  }
}

void TLoginWindowModel::FormClose() {
  StopSpeedTest();
  if (connecting_) exchange_->AbandonLogin();
  upkeep_->StopCountdown();
  if (!reconnectText_.empty()) SetReconnectText("");
}

std::optional<std::string> TLoginWindowModel::SelectedSiteName() const {
  if (!selected_) return std::nullopt;
  return sites_[*selected_].name;
}

bool TLoginWindowModel::AutoReconnect() const { return upkeep_->AutoReconnectChecked(); }

void TLoginWindowModel::ReloadSites(const std::string& select) {
  auto ini = SiteInfo();
  sites_.clear();
  for (auto& name : ListSites(ini)) sites_.push_back({std::move(name), kSpeedUnknown});
  serverLabel_ = kSelectServerCaption;
  selected_.reset();
  std::optional<size_t> row;
  for (size_t i = 0; i < sites_.size(); ++i) {
    if (sites_[i].name == select) {
      row = i;
      break;
    }
  }
  if (row) {
    LoadSite(row);
  } else {
    Changed();
  }
}

void TLoginWindowModel::SelectSite(std::optional<size_t> row) {
  if (connecting_) {
    Changed();
    return;
  }
  LoadSite(row);
}

void TLoginWindowModel::LoadSite(std::optional<size_t> row) {
  if (row && *row >= sites_.size()) row.reset();
  selected_ = row;
  if (row) {
    const std::string& name = sites_[*row].name;
    auto ini = SiteInfo();
    // The choice is for the next login, which reads the site again: SiteAddress stays the
    // address of the session that runs, where its data requests go.
    const std::string address = ini.ReadString(name, "IP", "");
    account_ = ini.ReadString(name, "UserName", "");
    password_ = DecodeStoredPassword(ini.ReadBytes(name, "PassWd").value_or(""));
    serverLabel_ = std::string(kSelectServerCaption) + name + "-" + address;
    autoDownloadVisible_ = ini.ReadBool(name, "NewMode", false);
    scrollText_ = ini.ReadString(name, "Tel", "");
  }
  Changed();
}

std::string TLoginWindowModel::PasswordText() const { return channel::PasswordText(password_); }

void TLoginWindowModel::SetPasswordText(std::string_view text) { password_ = PasswordBytes(text, password_); }

void TLoginWindowModel::AutoReconnectClicked(bool on) {
  upkeep_->AutoReconnectClicked(on);
  Changed();
}

void TLoginWindowModel::AutoDemoConClicked(bool on) {
  autoDemoCon_ = on;
  SiteInfo().WriteBool(kSystemSection, "AutoDemoCon", on);
}

void TLoginWindowModel::RealDownCodeClicked(bool on) {
  realDownCode_ = on;
  if (hooks_.realDownCodeClicked) {
    hooks_.realDownCodeClicked(on);
  } else {
    auto ini = SiteInfo();
    channel::RealDownCodeClicked(on, ui_.IsVisible(), ini);
  }
}

void TLoginWindowModel::SetSpeedText(size_t row, std::string text) {
  if (row >= sites_.size()) return;
  sites_[row].speed = std::move(text);
  Changed();
}

void TLoginWindowModel::StopSpeedTest() {
  SpeedTestStop = true;
  SiteListUpdateStop = true;
  if (hooks_.stopSpeedTest) hooks_.stopSpeedTest();
}

bool TLoginWindowModel::Button1Click() {
  // Pressed again (the countdown does) while a login runs: that login is the press.
  if (exchange_->LoginInFlight()) return false;
  // The countdown ran out inside the site setup's dialog: the login would take a site the
  // user is still editing, so it starts once the dialog is closed.
  if (siteSetupOpen_) {
    pressAfterSetup_ = true;
    return false;
  }
  // Pressed inside a speed test's wait: the test stops first, selecting nothing, and the
  // login starts once it has returned.
  if (speedTestRunning_) {
    StopSpeedTest();
    pressAfterTest_ = true;
    return false;
  }
  struct TConnecting {
    TLoginWindowModel& model;
    explicit TConnecting(TLoginWindowModel& m) : model(m) {
      model.connecting_ = true;
      model.Changed();
    }
    ~TConnecting() {
      model.connecting_ = false;
      model.Changed();
    }
  } connecting(*this);
  StopSpeedTest();
  TickChartSpan = kTickChartSpanAtLogin;
  TConnectInput input;
  input.account = account_;
  input.password = password_;
  input.site = SelectedSiteName();
  if (input.site) scrollText_ = SiteInfo().ReadString(*input.site, "Tel", "");
  input.savePassword = savePassword_;
  input.autoDownload = autoDownload_;
  input.autoReconnect = upkeep_->AutoReconnectChecked();
  const bool loggedIn = exchange_->Connect(input);
  if (loggedIn && SessionId > 0) AfterLogin();
  return loggedIn;
}

void TLoginWindowModel::AfterLogin() {
  if (ServerInfo.CodeTableDate != StoredServerInfo.CodeTableDate && WatchCodeTable && hooks_.codeTableChanged)
    hooks_.codeTableChanged();
}

void TLoginWindowModel::Button2Click() {
  StopSpeedTest();
  // The stored data from now on: a login running underneath this press ends unreported,
  // and neither the countdown nor the watchdog's reconnect logs in behind the hidden
  // window. The main window hears mcLoggedIn once, from here.
  exchange_->AbandonLogin();
  upkeep_->StopCountdown();
  upkeep_->StopWatchdog();
  UdpChannelOpen = false;
  ui_.Hide();
  LoadAllPrices(QuoteTable);
  SendMainCommand(mcLoggedIn, 0);
}

void TLoginWindowModel::Button4Click() {
  StopSpeedTest();
  SendMainCommand(mcCloseMain, 0);
}

void TLoginWindowModel::SpeedTestClick() {
  if (connecting_) return;
  if (hooks_.speedTest) {
    hooks_.speedTest();
    return;
  }
  auto ini = SiteInfo();
  // Asked again inside its own wait, the test does nothing: the outer one presses.
  const bool outer = std::exchange(speedTestRunning_, true);
  RunSpeedTest(*services_, ini, options_.speedTest);
  speedTestRunning_ = outer;
  if (!outer && std::exchange(pressAfterTest_, false) && !AppClosing) Button1Click();
}

void TLoginWindowModel::UpdateSiteListClick() {
  if (connecting_) return;
  if (hooks_.updateSiteList) {
    hooks_.updateSiteList();
    return;
  }
  SpeedButton_GetNewIPClick(*services_);
}

void TLoginWindowModel::SiteSetupClick(const std::function<std::string()>& runSetup) {
  if (connecting_ || siteSetupOpen_) return;
  StopSpeedTest();
  siteSetupOpen_ = true;
  const std::string selected = runSetup ? runSetup() : std::string();
  siteSetupOpen_ = false;
  ReloadSites(selected);
  if (std::exchange(pressAfterSetup_, false)) Button1Click();
}

std::string TLoginWindowModel::ClipboardText() const {
  if (!selected_) return {};
  return SiteInfo().ReadString(sites_[*selected_].name, "IP", "");
}

void TLoginWindowModel::SetStatus(const std::string& text) {
  status_ = text;
  Changed();
}

void TLoginWindowModel::SetCaption(const std::string& text) {
  caption_ = text;
  Changed();
}

void TLoginWindowModel::SetReconnectText(const std::string& text) {
  reconnectText_ = text;
  Changed();
}

void TLoginWindowModel::SetConnectEnabled(bool enabled) {
  connectEnabled_ = enabled;
  Changed();
}

void TLoginWindowModel::Notice(const std::string& text, const std::string& title, bool error) {
  notices_->boxes.Post(text, title, error);
}

void TLoginWindowModel::OpenUrl(const std::string& url) {
  // The line comes from the site: only a plain web address goes to the browser.
  if (IsWebAddress(url)) ui_.OpenUrl(url);
}

void TLoginWindowModel::SendMainCommand(int command, int lParam) {
  if (sink_) sink_->MainCommand(command, lParam);
}

}  // namespace qerno::channel
