#include "mainwin/startup.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "charts/default_library.h"
#include "mainwin/pages/default_pages.h"
#include "mainwin/dialogs/frm_login_first.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/live/login_link.h"
#include "mainwin/main_info_services.h"
#include "mainwin/main_timers.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/menus/runtime_menus.h"
#include "mainwin/single_instance.h"
#include "mainwin/windows_version.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/ui/bounded_picture.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/login/login_services.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/page_command_sink.h"
#include "quotechannel/protocol/reply_dispatch.h"
#include "quotechannel/protocol/reply_settings.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_files.h"
#include "quotechannel/ui/frm_comm.h"
#include "quotechannel/ui/message_boxes.h"

namespace qerno::mainwin {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// "Application_Icon.Ico": an icon holds a picture for each size, 256 × 256 the largest.
constexpr qint64 kMaxIconBytes = 4 << 20;
constexpr qint64 kMaxIconPixels = 1024 * 1024;
constexpr int kMaxIconPictures = 16;

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string JoinSet(int width, int height) { return std::to_string(width) + "*" + std::to_string(height); }

// Lets pending events run for a while without holding the thread in a busy loop.
void PauseWithEvents(int ms) {
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TOrderEntryFactory& OrderEntryFactory() {
  static TOrderEntryFactory factory;
  return factory;
}

TProto20Factory& Proto20Factory() {
  static TProto20Factory factory;
  return factory;
}

}  // namespace

void RegisterOrderEntryFactory(TOrderEntryFactory factory) { OrderEntryFactory() = std::move(factory); }
void RegisterProto20Factory(TProto20Factory factory) { Proto20Factory() = std::move(factory); }

// --- Decisions ---------------------------------------------------------------------------

TScreenSets ComputeScreenSets(int width, int height, bool fileMode,
                              const std::function<bool(const std::string&)>& hasFullKLine) {
  TScreenSets sets;
  sets.ScreenSetName = JoinSet(width, height);
  sets.ExtendedToolBar = width >= 1024;
  const std::string& name = sets.ScreenSetName;
  if (name == "1024*768" || name == "800*600" || name == "640*480") return sets;

  if (width > 800) {
    sets.ScreenSetName = "1024*768";
  } else if (width >= 640) {
    sets.ScreenSetName = "800*600";
  } else {
    sets.ScreenSetName = "640*480";
  }
  if (fileMode) {
    if (width >= 1024 || height >= 768) sets.ScreenSetName = "1024*768";
    return sets;
  }
  if (width > 1024 || height > 768) {
    sets.FullScreenSetName = JoinSet(width, height);
    sets.ScreenSetName =
        hasFullKLine && hasFullKLine(sets.FullScreenSetName) ? sets.FullScreenSetName : "1024*768";
  }
  return sets;
}

bool RegistryHasKLineLayout(const std::string& fullSet) {
  platform::Registry registry;
  if (!registry.OpenKey(std::string("\\") + kLayoutRegistryKey + "\\K线\\" + fullSet + "\\700", false)) {
    return false;
  }
  return !registry.GetValueNames().empty();
}

std::filesystem::path ResolveProgramFolder(const QStringList& arguments, const char* environmentValue,
                                           const std::filesystem::path& executableFolder) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == "--folder" && i + 1 < arguments.size()) return arguments[i + 1].toStdString();
    if (a.startsWith("--folder=") && a.size() > 9) return a.mid(9).toStdString();
  }
  if (environmentValue && *environmentValue) return environmentValue;
  return executableFolder;
}

std::string ApplicationTitle(const std::string& configured) {
  const std::string trimmed = Trim(configured);
  return trimmed.empty() ? std::string(channel::kApplicationTitle) : trimmed;
}

void RemoveLeftoverTemporaryFiles(const std::filesystem::path& programFolder,
                                  const std::filesystem::path& registryFile) {
  platform::RemoveStaleTemporaryFiles(programFolder, kLeftoverTemporaryAge, kProgramFolderDepth);
  // The settings store's folder is shared with other programs: its own leftovers only.
  platform::RemoveStaleTemporaryFiles(registryFile.parent_path(), kLeftoverTemporaryAge, 0,
                                      registryFile.filename().string());
}

void InitialiseModules(const std::filesystem::path& programFolder) {
  platform::SetExeFolder(programFolder);
  // A save killed between write and rename leaves a hidden temporary file (the quote
  // table's is about 1 MB) that nothing else removes. The walk of the data folders runs
  // beside the start, which never waits for it.
  QThreadPool::globalInstance()->start(
      [programFolder, registry = platform::RegistryFile()] { RemoveLeftoverTemporaryFiles(programFolder, registry); });
  // The library's definitions must be on disk before the store loads "SysFunc.Dat".
  const charts::TLibraryInstall library = charts::InstallDefaultLibrary(programFolder);
  if (!library.Ok) channel::AppendDailyLog("默认指标库未能写入");
  const TDefaultPagesInstall pages = InstallDefaultPages(programFolder);
  if (!pages.Ok) channel::AppendDailyLog("默认页面未能写入");
  channel::StoreStart();
}

// --- The parts that join the windows -------------------------------------------------------

namespace {

// The main window as the data replies and the login window see it.
class TProgramSink : public channel::IPageCommandSink {
 public:
  explicit TProgramSink(TfrmMain& main) : main_(main) {}

  intptr_t MainCommand(int code, intptr_t arg) override {
    if (code == mcLoggedIn) LoggedInThisRun = true;
    main_.Commands().Send(code, static_cast<int64_t>(arg));
    return 0;
  }
  void PageCommand(int command, const channel::TQuoteUpdateItem& item, channel::TPageTarget target) override {
    TPageSystem& pages = main_.Pages();
    // Without an active panel the command goes to the page shown, as a walk from no
    // panel does: a page whose chart sits on the page itself still hears its data arrive.
    if (target == channel::TPageTarget::kActivePanel && pages.ActivePanel) {
      pages.BroadcastPageCommand(pages.ActivePanel, command, item);
      return;
    }
    pages.BroadcastPageCommand(nullptr, command, item);
  }
  std::string CurrentPageCaption() const override {
    return main_.Pages().CurrentPage ? main_.Pages().CurrentPage->Caption : std::string();
  }
  // The comparison view that listens for it belongs to the charts; pages of ours have none.
  void SendDownKeyToPageForm() override {}
  void LoadMinuteStreamIntoPage(std::span<const uint8_t> stream) override {
    main_.Pages().LoadMinuteStreamIntoPage(
        nullptr, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
  }

  bool LoggedInThisRun = false;

 private:
  TfrmMain& main_;
};

class TProgramReplySettings : public channel::IReplySettings {
 public:
  explicit TProgramReplySettings(TfrmMain& main) : main_(main) {}
  bool NewDataDownMode() const override { return main_.Settings().NewDataDown_Mode; }
  bool InfoForm() const override { return main_.Settings().InfoForm; }

 private:
  TfrmMain& main_;
};

class TProgramTimerView : public TTimerView {
 public:
  TProgramTimerView(TfrmMain& main, const std::function<bool()>& loginVisible)
      : main_(main), loginVisible_(loginVisible) {}
  bool OrderPanelShown() const override { return main_.OrderPanelShown(); }
  void SetEntrustLabelVisible(bool visible) override { main_.SetEntrustLabelVisible(visible); }
  bool TickerIsRed() const override { return main_.TickerIsRed(); }
  void SetLogo(const std::string& text, uint32_t color) override {
    main_.plLogo->setText(platform::ShownText(Q(text)));
    const QColor c(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    // A style sheet set again polishes and lays out the status bar anew, twice a second.
    const QString sheet = QString("color: %1;").arg(c.name());
    if (main_.plLogo->styleSheet() != sheet) main_.plLogo->setStyleSheet(sheet);
  }
  bool ClockItemChecked() const override { return main_.TBItem_ShowSelfTime->isChecked(); }
  void SetClockText(const std::string& text) override { main_.plTime->setText(Q(text)); }
  void SetDateText(const std::string& text) override { main_.SetDateText(text); }
  std::string StatusText() const override { return main_.plStatus->text().toStdString(); }
  void SetStatusText(const std::string& text) override { main_.SetStatusText(text); }
  bool TrafficPanelVisible() const override { return main_.Panel_DataByteShow->isVisible(); }
  void SetTrafficText(const std::string& text) override { main_.Panel_DataByteShow->setText(Q(text)); }
  void SetTrafficHint(const std::string& hint) override { main_.Panel_DataByteShow->setToolTip(Q(hint)); }
  bool LoginWindowVisible() const override { return loginVisible_ && loginVisible_(); }
  bool ExportFirstQuoteGrid(const std::filesystem::path& textFile) override {
    const TGridExportHook& hook = GridExportHook();
    return hook && hook(main_, textFile);
  }

 private:
  TfrmMain& main_;
  std::function<bool()> loginVisible_;
};

class TProgramTicker : public TAlertTicker {
 public:
  explicit TProgramTicker(TfrmMain& main) : main_(main) {}
  bool IsRed() const override { return main_.TickerIsRed(); }
  void SetText(const std::string& text, bool red) override {
    main_.SetTickerText(text);
    main_.SetTickerRed(red);
  }
  std::string HintCaption() const override { return {}; }

 private:
  TfrmMain& main_;
};

}  // namespace

struct TProgram::TParts {
  TParts(TfrmMain& main, const std::function<bool()>& loginVisible)
      : sink(main),
        replySettings(main),
        timerView(main, loginVisible),
        ticker(main),
        info(main),
        alertCheck(PriceAlerts, ticker),
        timers(main.Pages(), main.InstrumentModules(), timerView, alertCheck, PriceAlerts) {}

  TProgramSink sink;
  TProgramReplySettings replySettings;
  TProgramTimerView timerView;
  TProgramTicker ticker;
  // News, notices and downloads of the data replies.
  TMainInfoServices info;
  // The check fires from the one list the alert dialog keeps.
  TPriceAlertCheck alertCheck;
  TMainTimers timers;
  // The alerts as the start read them: a list the check shortened is written back at the end.
  size_t alertsRead = 0;
};

// --- The program ---------------------------------------------------------------------------

TProgram::TProgram(TStartOptions options) : options_(std::move(options)) {}

TProgram::~TProgram() {
  if (Timer_GetLookCode) Timer_GetLookCode->stop();
  if (main_) {
    main_->removeEventFilter(this);
    main_->Timer1->stop();
    if (!closed_) {
      // Ended without the close (an error the user chose to end on, a refused start): no
      // request thread may outlive the windows its reply would go to.
      channel::AppClosing = true;
      channel::ShutDownRequestThreads(kCloseWaitMs);
    }
    if (!destroyed_) FormDestroy();
    main_->Dispatcher().SetLoginWindow(nullptr);
  }
  if (replies_ && channel::ReplySink() == replies_.get()) channel::SetReplySink(nullptr);
  login_.reset();  // its end closes the datagram socket and sets AppClosing
  // The adapter ends its session (and joins its threads) while the main window it feeds
  // is still there.
  if (channel::Proto20To19 == proto20_.get()) channel::Proto20To19 = nullptr;
  proto20_.reset();
  replies_.reset();
  loginLink_.reset();
  parts_.reset();
  loader_.reset();
  store_.reset();
  if (main_) main_->SetOrderEntry(nullptr);
  orderEntry_.reset();
  main_.reset();
  splash_.reset();
}

channel::IMessageBoxes& TProgram::Boxes() {
  return options_.Boxes ? *options_.Boxes : channel::DefaultMessageBoxes();
}

TMainTimers* TProgram::Timers() const { return parts_ ? &parts_->timers : nullptr; }

std::string DisplayName() {
  const QString platform = QGuiApplication::platformName();
  if (platform == "xcb") return qEnvironmentVariable("DISPLAY").toStdString();
  if (platform == "wayland") return qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
  return platform.toStdString();
}

void TProgram::TellOtherInstance() {
  std::error_code ec;
  const std::string folder = std::filesystem::absolute(options_.ProgramFolder, ec).lexically_normal().string();
  const int64_t process = instance_->OtherProcess();
  const std::string& display = instance_->OtherDisplay();
  if (process <= 0) {
    std::fprintf(stderr,
                 "qerno: the program folder %s is in use by a program already running, which was asked to show "
                 "its window; this start ends\n",
                 folder.c_str());
    return;
  }
  std::fprintf(stderr,
               "qerno: the program folder %s is in use by the program of process %lld on display %s, which was "
               "asked to show its window; this start ends\n",
               folder.c_str(), static_cast<long long>(process), display.c_str());
  // A window shown on another display is not seen on this one: the user here is told.
  if (display != DisplayName()) {
    Boxes().Show(nullptr, channel::IMessageBoxes::TIcon::kInformation, title_,
                 title_ + "已经在显示 " + display + " 上运行（进程 " + std::to_string(process) +
                     "），使用同一个程序文件夹：\r\n" + folder + "\r\n本次启动结束。");
  }
}

TProgram::TStart TProgram::Start() {
  // One program per program folder: a later start for the folder shows the first one's
  // window, says why it ends, and makes nothing.
  title_ = channel::kApplicationTitle;
  if (options_.SingleInstance) {
    const auto folder = options_.InstanceFolder.empty() ? DefaultInstanceFolder() : options_.InstanceFolder;
    instance_ = std::make_unique<TSingleInstance>(folder, InstanceName(title_, options_.ProgramFolder));
    instance_->SetDisplay(DisplayName());
    const TSingleInstance::TResult held = instance_->Acquire();
    if (held == TSingleInstance::TResult::kOtherRunning) {
      TellOtherInstance();
      Step("other instance");
      return TStart::kOtherInstance;
    }
    if (held == TSingleInstance::TResult::kFailed) {
      // A runtime folder that can hold neither lock nor socket must not stop the program.
      qWarning("qerno: no single-instance lock in %s", folder.string().c_str());
    }
    instance_->OnShowRequest = [this] { ShowMainWindow(); };
  }
  Step("single instance");

  InitialiseModules(options_.ProgramFolder);
  Step("modules");

  CreateForms();
  ShowSplash();

  // The indicator-set menus come with the charts' menus; the loader reads the sets below.
  main_->RuntimeMenus().BuildIndicatorMenus();
  Step("indicator sets");
  if (!LoadPages()) {
    splash_->close();
    return TStart::kEnded;
  }

  splash_->close();
  Step("splash closed");

  BindLogin();
  RunAutoRun();

  // The network-tuning batch file belongs to one operating-system version, which this
  // system never is; the step is kept so the order reads as it runs.
  if (WindowsVersionName() == "Windows Vista") channel::AppendDailyLog("VistaTcpOpen.bat skipped");
  Step("version check");

  if (main_->Settings().Run20ServerCAP) {
    if (!Proto20Factory()) {
      Boxes().Show(nullptr, channel::IMessageBoxes::TIcon::kError, title_, kProto20Unavailable);
      Step("protocol 2.0 refused");
      return TStart::kEnded;
    }
    // Every request of the main window now goes to the adapter, whose own login window
    // takes the place of the protocol 1.9 one.
    channel::Run20ServerCAP = true;
    proto20_ = Proto20Factory()(options_.ProgramFolder);
    channel::Proto20To19 = proto20_.get();
    if (proto20_) {
      proto20_->OnStatusText = [main = main_.get()](const std::string& text) {
        main->Commands().SendText(mcStatusText, text);
      };
      // Told as the protocol 1.9 session tells its reconnects.
      proto20_->OnLinkLost = [main = main_.get()](bool lost) {
        main->Commands().Send(mcReconnectState, lost ? 1 : 2);
      };
    }
    Step("protocol 2.0 login");
    if (!proto20_ || !proto20_->Start()) {
      Step("protocol 2.0 login ended");
      return TStart::kEnded;
    }
    parts_->sink.LoggedInThisRun = true;
    main_->Commands().Send(mcLoggedIn);
    Step("logged in");
    PlaceMainWindow();
    Step("main window");
    return TStart::kRunning;
  }
  login_->show();
  Step("login window");

  PlaceMainWindow();
  Step("main window");
  return TStart::kRunning;
}

void TProgram::CreateForms() {
  channel::AppClosing = false;
  channel::ResetRequestQueue();
  main_ = std::make_unique<TfrmMain>();
  main_->installEventFilter(this);
  main_->StartTradeLink();
  if (OrderEntryFactory()) {
    orderEntry_ = OrderEntryFactory()(*main_);
    main_->SetOrderEntry(orderEntry_.get());
  }
  channel::LoadCodeTable();

  main_->Boxes = options_.Boxes;
  main_->Menus().ShowLoginWindow = [this] {
    if (!login_ || login_->isVisible()) return;
    login_->show();
    login_->raise();
    login_->activateWindow();
  };
  parts_ = std::make_unique<TParts>(*main_, [this] { return login_ && login_->isVisible(); });
  // The alert list is read with the forms, as its dialog does when it is made.
  TAlertListRead alertList = ReadAlertList(platform::AppPath(kAlertListFile));
  PriceAlerts = std::move(alertList.alerts);
  parts_->alertsRead = PriceAlerts.size();
  if (alertList.refused) {
    // The list stays on disk as it is, and no save of this run replaces it.
    channel::AppendDailyLog("AlertList.dat not read, kept");
    Boxes().Show(nullptr, channel::IMessageBoxes::TIcon::kWarning, title_, kAlertListRefused);
  }
  parts_->alertCheck.RefreshAlertList = [main = main_.get()] {
    if (main->PriceAlertDialog()) main->PriceAlertDialog()->RefreshAlertList();
  };
  parts_->alertCheck.VoiceChecked = [main = main_.get()] {
    return main->PriceAlertDialog() && main->PriceAlertDialog()->VoiceChecked();
  };
  parts_->timers.EntrustShowForm = main_->Settings().EntrustShowForm;
  parts_->timers.LogoTXT = main_->Settings().LogoTXT;
  parts_->timers.DataChanged = [this] { return main_->Commands().DataChanged; };
  // A quote table names the instruments on its rows; a placeholder grid stands for the
  // first instruments of the code table, as many as a grid has rows on screen.
  parts_->timers.GridRowCodes = [](const TPageModule& grid) {
    if (auto codes = grid.RowCodesOnScreen()) return *codes;
    std::vector<int32_t> rows;
    const int32_t count = std::clamp<int32_t>(channel::CodeCount, 0, static_cast<int32_t>(kLookCodeSlots));
    for (int32_t code = 0; code < count; ++code) rows.push_back(code);
    return rows;
  };
  connect(main_->Timer1, &QTimer::timeout, this, [this] {
    parts_->timers.TradeLoggedIn = orderEntry_ && orderEntry_->LoggedIn();
    parts_->timers.Timer1Timer();
    main_->SetOrderTicketLive(parts_->timers.OrderTicketLive);
  });
  Timer_GetLookCode = new QTimer(this);
  Timer_GetLookCode->setObjectName("Timer_GetLookCode");
  Timer_GetLookCode->setInterval(kTimerIntervalMs);
  connect(Timer_GetLookCode, &QTimer::timeout, this, [this] { parts_->timers.Timer_GetLookCodeTimer(); });
  Timer_GetLookCode->start();

  replies_ = std::make_unique<channel::TReplyDispatcher>(parts_->sink, parts_->replySettings, &parts_->info);
  channel::SetReplySink(replies_.get());
  main_->Proto20Handover().HandleDataReply = [this](const channel::TTcpRequest& request, std::string_view reply) {
    replies_->HandleDataReply(request, reply);
  };

  login_ = std::make_unique<channel::TfrmComm>(&parts_->sink, Boxes(), channel::TLoginWindowHooks{},
                                               options_.LoginOptions);
  splash_ = std::make_unique<TfrmLoginFirst>();
  Step("forms");
}

void TProgram::ShowSplash() {
  splash_->Centre();
  splash_->show();
  Step("splash shown");

  auto ini = channel::SiteInfoFile();
  title_ = ApplicationTitle(ini.ReadString("System", "Application_Title", ""));
  splash_->setWindowTitle(Q(title_));
  std::error_code ec;
  const auto icon = platform::AppPath("Application_Icon.Ico");
  if (std::filesystem::is_regular_file(icon, ec)) {
    // A file of the user's folder, read now and within bounds: Qt would read it whole,
    // and decode every picture it holds at whatever size its headers claim, at first use.
    QIcon windowIcon;
    for (const QImage& picture : platform::ReadBoundedIcon(icon, kMaxIconBytes, kMaxIconPixels, kMaxIconPictures)) {
      windowIcon.addPixmap(QPixmap::fromImage(picture));
    }
    if (!windowIcon.isNull()) QApplication::setWindowIcon(windowIcon);
  }
  const auto picture = platform::AppPath("Login.jpg");
  if (std::filesystem::is_regular_file(picture, ec)) splash_->LoadPicture(picture);

  splash_->SetText(kLoadingText);
  splash_->repaint();
  QApplication::processEvents();
  Step("splash text");
}

bool TProgram::LoadPages() {
  const bool fileMode = main_->Settings().FileSYSMode;
  QSize screen = options_.ScreenSize.value_or(QSize(1024, 768));
  if (!options_.ScreenSize) {
    if (const QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->size();
  }
  screenSets_ = ComputeScreenSets(screen.width(), screen.height(), fileMode, RegistryHasKLineLayout);

  const auto splashText = [this](const std::string& text) {
    splash_->SetText(text);
    QApplication::processEvents();
  };
  if (fileMode) {
    store_ = std::make_unique<TFileLayoutStore>(options_.ProgramFolder);
  } else {
    ImportRegistryOnFirstStart(options_.ProgramFolder, splashText);
    store_ = std::make_unique<TRegistryLayoutStore>();
  }
  TLayoutContext context;
  context.ScreenSetName = screenSets_.ScreenSetName;
  // The wizard's set entries in the order of the menus' list, which the keys step through.
  context.IndicatorSetFiles = IndicatorSetFiles;
  context.SplashText = splashText;
  loader_ = std::make_unique<TPageLoader>(main_->Pages(), *store_, context);
  const TPageLoadResult loaded = loader_->LoadPages();
  for (const std::string& warning : loaded.Warnings) channel::AppendDailyLog(warning);
  if (!loaded.Ok) {
    Boxes().Show(nullptr, channel::IMessageBoxes::TIcon::kError, loaded.ErrorTitle, loaded.ErrorText);
    Step("pages refused");
    return false;
  }

  // The page menu (one item per page, which shows it) and the save of the page shown.
  main_->UseLayouts(*store_, *loader_, screenSets_.ScreenSetName, screen.width(), screen.height());
  Step("pages");
  return true;
}

void TProgram::BindLogin() {
  TfrmMain* main = main_.get();
  login_->Model().Channel().OnQuoteData = [main](size_t length, const uint8_t* buffer, uint16_t port,
                                                 const std::string& fromIp) {
    main->PacketArrive(length, buffer, port, fromIp);
  };
  loginLink_ = std::make_unique<TLoginLink>(login_->Model(), login_->Model().Exchange(), login_->Model().Upkeep());
  BindLoginWindow(main_->Dispatcher(), *loginLink_);
  Step("datagrams bound");
}

void TProgram::RunAutoRun() {
  PauseWithEvents(options_.AutoRunPauseMs);
  // Only a bare file name of the program folder that exists there is opened.
  if (const auto file = channel::AutoRunPath()) {
    if (options_.OpenAutoRun) {
      options_.OpenAutoRun(*file);
    } else {
      QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file->string())));
    }
  } else if (!Trim(channel::GetAutoRunFile()).empty()) {
    channel::AppendDailyLog("AutoRun not opened: " + channel::GetAutoRunFile());
  }
  Step("auto-run");
}

void TProgram::PlaceMainWindow() {
  const TMainSettings& s = main_->Settings();
  if (main_->TBItem_FormInfoSave->isChecked()) {
    main_->setGeometry(s.FormInfoSave_Left, s.FormInfoSave_Top, s.FormInfoSave_Width, s.FormInfoSave_Height);
    main_->showNormal();
  } else {
    main_->showMaximized();
  }
  // The first activation gives the login window the focus while it is up.
  if (login_->isVisible()) {
    login_->raise();
    login_->activateWindow();
  }
  // The site's own ticker text replaces the welcome line.
  if (const std::string& text = login_->Model().ScrollText(); !text.empty()) main_->SetTickerText(text);
  main_->SetTickerActive(true);
}

void TProgram::ShowMainWindow() {
  if (!main_) return;
  main_->show();
  main_->raise();
  main_->activateWindow();
}

int TProgram::Exec() {
  QApplication::setQuitOnLastWindowClosed(false);
  looping_ = true;
  const int rc = QApplication::exec();
  looping_ = false;
  FormDestroy();
  return rc;
}

bool TProgram::eventFilter(QObject* watched, QEvent* event) {
  if (watched == main_.get() && event->type() == QEvent::Close && !closed_) {
    if (closing_ || !FormClose()) {
      event->ignore();
      return true;
    }
    closed_ = true;
    EndLoop(0);
  }
  return QObject::eventFilter(watched, event);
}

void TProgram::EndLoop(int code) {
  // Asked outside Exec's loop (a caller that drives the program itself), the application
  // would keep the request and end every later event loop at once, nested waits included.
  if (looping_) QCoreApplication::exit(code);
}

bool TProgram::CloseMainWindow() {
  if (!main_) return false;
  main_->close();
  return closed_;
}

bool TProgram::FormClose() {
  closing_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{closing_};

  const TMainSettings& s = main_->Settings();
  if (!channel::ProgramUpdateExit) {
    // CloseShowHtml asks in the exit dialog with its page; boxes a caller passed in win.
    const bool yes = s.CloseShowHtml && options_.Boxes == nullptr
                         ? main_->AskToClose(ExitQuestion(s))
                         : Boxes().Ask(main_.get(), kExitTitle, ExitQuestion(s));
    if (!yes) return false;
  }

  if (main_->TBItem_FormInfoSave->isChecked()) {
    auto ini = channel::SiteInfoFile();
    const QRect g = main_->geometry();
    SaveFormBounds(ini, g.top(), g.left(), g.width(), g.height());
  }

  main_->LinksClosing();
  if (orderEntry_) orderEntry_->ProgramClosing();
  channel::SendUdpRequest(channel::ccLogout, static_cast<int32_t>(SecureRandom() % 60000), 0);
  channel::DropPendingRequests();

  // From here nothing may start: timers, replies and the page walker see AppClosing.
  channel::AppClosing = true;
  if (Timer_GetLookCode) Timer_GetLookCode->stop();
  main_->Timer1->stop();
  main_->Timer_AutoPage->stop();
  main_->SavePageFavourites();
  main_->SetTickerActive(false);
  login_->Model().Channel().Close();
  if (!channel::ShutDownRequestThreads(kCloseWaitMs)) {
    Boxes().Show(main_.get(), channel::IMessageBoxes::TIcon::kQuestion, title_, kUncleanExit);
  }
  Step("closed");
  return true;
}

void TProgram::FormDestroy() {
  if (destroyed_ || !main_) return;
  destroyed_ = true;
  // A quote table that no login of this run filled holds nothing worth keeping: the file
  // of the last session stays.
  if (parts_ && parts_->sink.LoggedInThisRun) channel::SaveAllPrices();
  // Alerts that fired in this run are gone from the list for good.
  if (parts_ && PriceAlerts.size() != parts_->alertsRead) {
    if (!SaveAlertList(platform::AppPath(kAlertListFile), PriceAlerts)) channel::AppendDailyLog("AlertList.dat not written");
  }
  channel::StoreEnd();
}

bool TProgram::AppException(QObject* sender, const std::exception& error) {
  bool fromLogin = false;
  for (QObject* o = sender; o; o = o->parent()) {
    if (login_ && o == login_.get()) fromLogin = true;
  }
  if (fromLogin) {
    channel::VoiceEnabled = false;
    auto ini = channel::SiteInfoFile();
    if (ini.ReadBool("System", "VoiceOLE", true)) ini.WriteBool("System", "VoiceOLE", false);
    channel::AppendDailyLog(std::string("voice off: ") + error.what());
    return false;
  }
  const std::string senderClass = sender ? sender->metaObject()->className() : "";
  const std::string text = "系统" + senderClass + "发生以下错误：\r\n" + error.what() + "\r\n你要退出行情程序吗？";
  if (!Boxes().Ask(main_.get(), title_, text)) return false;
  EndLoop(1);
  return true;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    if (OnException) OnException(receiver, error);
  } catch (...) {
    if (OnException) OnException(receiver, std::runtime_error("unknown error"));
  }
  return false;
}

bool InstallChineseQtTexts(QCoreApplication& application) {
  // Lives as long as the program: the application keeps only a pointer to it.
  static QTranslator* translator = nullptr;
  if (translator) return true;
  auto loaded = std::make_unique<QTranslator>();
  if (!loaded->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  translator = loaded.release();
  application.installTranslator(translator);
  return true;
}

int ProgramMain(TApplication& application) {
  if (!InstallChineseQtTexts(application)) qWarning("qerno: Qt's Chinese translation is not installed");
  TStartOptions options;
  options.ProgramFolder = ResolveProgramFolder(QApplication::arguments(), std::getenv("QERNO_PROGRAM_FOLDER"),
                                               QCoreApplication::applicationDirPath().toStdString());
  TProgram program(options);
  application.OnException = [&program](QObject* sender, const std::exception& error) {
    program.AppException(sender, error);
  };
  // The handler goes before the program does, whichever way the block ends.
  struct TUnhook {
    TApplication& app;
    ~TUnhook() { app.OnException = nullptr; }
  } unhook{application};
  switch (program.Start()) {
    case TProgram::TStart::kOtherInstance:
      return kExitFolderInUse;
    case TProgram::TStart::kEnded:
      return kExitStartEnded;
    case TProgram::TStart::kRunning:
      break;
  }
  return program.Exec();
}

}  // namespace qerno::mainwin
