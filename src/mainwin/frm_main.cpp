#include "mainwin/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>

#include "charts/chart_switches.h"
#include "mainwin/pages/block_tabs.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/menus/chart_popup.h"
#include "mainwin/frm_main_links.h"
#include "mainwin/main_helpers.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/menus/news_bar.h"
#include "mainwin/pages/page_geometry.h"
#include "mainwin/page_host.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/menus/runtime_menus.h"
#include "mainwin/live/server_clock.h"
#include "platform/app_paths.h"
#include "platform/gui_thread.h"
#include "platform/window_boxes.h"
#include "platform/ui/frame_pacer.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/login/site_list_update.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/ui/message_boxes.h"

namespace qerno::mainwin {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr char kQuotesPage[] = "实时报价";
constexpr char kIntradayPage[] = "当日走势";

using TIcon = channel::IMessageBoxes::TIcon;

// Holds one label at its own whole size, without a layout. A label in the status bar's
// layout that takes a new text has the whole bar laid out again and repainted; the status
// text changes with every quote batch, and in this box a new text repaints the label alone.
class TLabelBox : public QWidget {
 public:
  TLabelBox(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
    label_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Its own background, the window's colour, so that the label's repaints stop here
    // rather than painting the status bar and the window behind it.
    setAutoFillBackground(true);
  }
  // As tall as the label's line, as wide as the room the bar gives it.
  QSize sizeHint() const override { return {0, label_->sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {0, label_->minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }

 private:
  QLabel* label_;
};

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : TfrmMain(LoadMainSettings(), parent) {}

// The main window's notices: shown one at a time, never inside the handler that brings
// them, as plain text.
struct TfrmMain::TNotices : platform::TBoxDialogs {
  explicit TNotices(TfrmMain& main) : main_(main), boxes(*this, platform::PostToGui) {
    boxes.MaxWaiting = kMaxNoticesWaiting;
  }
  bool Confirm(const std::string& text) override { return main_.PageBoxes().Ask(&main_, "", text); }
  void Inform(const std::string& text) override { Notice(text, "", false); }
  void Notice(const std::string& text, const std::string& title, bool error) override {
    main_.MessageBox(text, title, error);
  }

  // A site that sends notice after notice gets a few boxes, not one a datagram.
  static constexpr size_t kMaxNoticesWaiting = 8;
  TfrmMain& main_;
  platform::TWindowBoxes boxes;
};

TfrmMain::TfrmMain(TMainSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)), notices_(std::make_unique<TNotices>(*this)) {
  ApplyChartSettings(settings_);
  FormCreate();
}

TfrmMain::~TfrmMain() {
  notices_->boxes.Close();
  SetKLineDoubleClick(pages_, nullptr);
  // The menus watch the status bar's panels, which outlive this body.
  delete menus_;
  ReleasePageTools();
}

TNewsFilters& TfrmMain::NewsFilters() { return newsBar_->Filters(); }

void TfrmMain::FormCreate() {
  commands_ = std::make_unique<TMainCommands>(pages_, *this, settings_);
  dispatcher_ = std::make_unique<TPacketDispatcher>(pages_, *commands_, *this, settings_);
  pages_.SetMainCommandTarget(commands_.get());
  commands_->OnLoggedIn = [this] { dispatcher_->SessionStarted(); };
  // The adapter's datagrams are the current site's; its news numbers name its addresses.
  proto20Handover_.PacketArrive = [this](std::span<const uint8_t> datagram, std::string_view) {
    dispatcher_->AdapterPacketArrive(datagram);
  };
  proto20Handover_.DataChanged = [this] { commands_->DataChanged = true; };
  dispatcher_->GetNewsUrl = [](int newsNumber) {
    return channel::Proto20To19 ? channel::Proto20To19->GetNewsURL(newsNumber) : std::string();
  };

  instrument_ = std::make_unique<TCurrentInstrument>(pages_, modules_, chartData_);
  instrument_->NewDataDown_Mode = settings_.NewDataDown_Mode;
  instrument_->RZVMode = settings_.RZVMode;
  instrument_->MessageBox = [this](const std::string& text, const std::string& title) {
    PageBoxes().Show(this, TIcon::kInformation, title, text);
  };
  showContext_.ProgramFolder = platform::ExeFolder();
  showContext_.Custom_ShowCap = settings_.Custom_ShowCap;
  showContext_.Custom_PageCap = settings_.Custom_PageCap;
  showContext_.ADFormPanel_CAP = settings_.ADFormPanel_CAP;
  TShowHooks hooks;
  hooks.ResetTitles = [] {
    channel::ResetTitles();
    channel::LoadTitleIni();
  };
  UseCurrentInstrument(hooks, *instrument_);
  hooks.Warning = [this](const std::string& text) { PageBoxes().Show(this, TIcon::kWarning, "警告", text); };
  hooks.ComparisonWindow = [this](bool show) {
    if (chartDialogs_) chartDialogs_->ComparisonWindow(show);
  };
  // Page editing comes with its subsystem; until then an empty page is shown as it is,
  // with its name.
  pageShow_ = std::make_unique<TPageShow>(pages_, showContext_, std::move(hooks));

  // The settings the rest of the program reads from the store's globals.
  channel::KYin = settings_.KYin;
  channel::KYan = settings_.KYan;
  channel::KBG = settings_.KBG;
  channel::KZB = settings_.KZB;
  channel::KZt = settings_.KZt;
  channel::TL_Show = settings_.TL_Show;
  channel::CurrentCodeIndex = channel::kNoCodeIndex;

  setWindowTitle(Q(settings_.Custom_ShowCap));
  setGeometry(settings_.FormInfoSave_Left, settings_.FormInfoSave_Top, settings_.FormInfoSave_Width,
              settings_.FormInfoSave_Height);

  pages_.OpenInstrument = [this](int32_t codeIndex, bool showIntraday) {
    if (codeIndex < 0 || codeIndex >= channel::CodeCount) return;
    channel::IntradayHistoryDate = 0;
    channel::CurrentCodeIndex = codeIndex;
    if (showIntraday) {
      ShowPage(kIntradayPage);
    } else {
      instrument_->ChangeCurrentCode();
    }
  };
  host_ = new TPageHost(pages_, this);
  host_->OnResize = [this](int width, int height) { pageShow_->ResizeCurrentPage(width, height); };
  // Hidden under the fact sheet, the page area keeps the room the window gives it, which
  // the fact sheet covers.
  QSizePolicy hostPolicy = host_->sizePolicy();
  hostPolicy.setRetainSizeWhenHidden(true);
  host_->setSizePolicy(hostPolicy);
  setCentralWidget(host_);

  plLogo = new QLabel(this);
  plStatus = new QLabel(this);
  plStatus->setObjectName("plStatus");
  plLinkLost = new QLabel(QStringLiteral("与服务器的连接已经断开"), this);
  plLinkLost->setObjectName("plLinkLost");
  plLinkLost->setStyleSheet("QLabel { color: white; background: #c00000; padding: 0 6px; font-weight: bold; }");
  plLinkLost->setVisible(false);
  plDate = new QLabel(this);
  plDate->setObjectName("plDate");
  plTime = new QLabel(this);
  plTime->setObjectName("plTime");
  if (const TTickerFactory& makeTicker = TickerFactory()) ticker_ = makeTicker(this);
  if (ticker_.Widget) {
    CoolScrollingText1 = ticker_.Widget;
  } else {
    ticker_ = TStatusTicker{};
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    ticker_.Widget = label;
    ticker_.SetText = [label](const QString& text) { label->setText(text); };
    ticker_.SetRed = [label](bool red) { label->setStyleSheet(red ? "color: red;" : ""); };
    CoolScrollingText1 = label;
  }
  CoolScrollingText1->setObjectName("CoolScrollingText1");
  // Until a site or a headline brings its own line, never the component's name.
  SetTickerText(WelcomeTickerText(settings_));
  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setRange(0, 100);
  Gauge1->setVisible(false);
  statusBar()->addWidget(plLogo);
  statusBar()->addWidget(plLinkLost);
  auto* statusBox = new TLabelBox(plStatus, this);
  statusBox->setObjectName("plStatusBox");
  statusBar()->addWidget(statusBox, 1);
  statusBar()->addWidget(CoolScrollingText1, 2);
  statusBar()->addPermanentWidget(Gauge1);
  statusBar()->addPermanentWidget(plDate);
  statusBar()->addPermanentWidget(plTime);

  // The fact sheet covers the page area; it is made hidden and shown only by its command.
  if (const TFactSheetFactory& makeSheet = FactSheetFactory()) factSheet_ = makeSheet(*this);
  if (const TPriceAlertDialogFactory& makeAlerts = PriceAlertDialogFactory()) priceAlert_ = makeAlerts(*this);
  if (const TAdvertStripFactory& makeStrip = AdvertStripFactory()) advertStrip_ = makeStrip(*this);
  if (const TVoiceWidgetFactory& makeVoice = VoiceWidgetFactory()) voiceWidget_ = makeVoice(*this);
  if (const TDepthWindowFactory& makeDepth = DepthWindowFactory()) depth_ = makeDepth(*this);
  if (factSheet_ && !settings_.RZVMode) {
    // With RZVMode F9 belongs to the K-line page's overlay instead.
    auto* factSheetKey = new QAction(this);
    factSheetKey->setObjectName("FactSheetKey");
    factSheetKey->setShortcut(QKeySequence(Qt::Key_F9));
    factSheetKey->setShortcutContext(Qt::WindowShortcut);
    addAction(factSheetKey);
    connect(factSheetKey, &QAction::triggered, this, [this] { FactSheetCommand(); });
  }

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);
  Timer_AutoPage = new QTimer(this);
  Timer_AutoPage->setObjectName("Timer_AutoPage");
  Timer_AutoPage->setInterval(AutoPageIntervalMs(settings_));
  Timer_AutoPage->start();

  // The news tools show on the page "新闻" only.
  auto* newsBar = TBToolWindow_News = addToolBar("news");
  newsBar->setObjectName("TBToolWindow_News");
  newsBar->setVisible(false);
  ComboBox_News = new QComboBox(this);
  Button_ShowAllNews = new QPushButton("显示所有新闻", this);
  Edit_NewsFind = new QLineEdit(this);
  Button_NewsFind = new QPushButton("查找", this);
  CheckBox_SelNewNews = new QCheckBox("过滤新闻", this);
  CheckBox_SelNewNews->setChecked(settings_.SelNewNews);
  newsBar->addWidget(ComboBox_News);
  newsBar->addWidget(Button_ShowAllNews);
  newsBar->addWidget(Edit_NewsFind);
  newsBar->addWidget(Button_NewsFind);
  newsBar->addWidget(CheckBox_SelNewNews);
  Panel_DataByteShow = new QLabel(this);
  statusBar()->addPermanentWidget(Panel_DataByteShow);
  // The status bar shows SiteInfo.ini's caption and what sites and services report: as it
  // stands.
  for (QLabel* label : {plLogo, plLinkLost, plStatus, plDate, plTime, Panel_DataByteShow}) {
    label->setTextFormat(Qt::PlainText);
  }
  plLogo->setText(Q(settings_.Custom_ShowCap));

  BuildMenus();
  newsBar_ = std::make_unique<TNewsBar>(*this);
  runtimeMenus_ = std::make_unique<TRuntimeMenus>(*this);
  runtimeMenus_->PopupComponent = [this] { return PopupComponent(); };
  SetKLineDoubleClick(pages_, [this] { chartPopup_->N_KLinex1x2stopClick(); });
  runtimeMenus_->BuildWebLinkMenu();
  ApplyMenuSettings();
  if (const TChartDialogsFactory& makeDialogs = ChartDialogsFactory()) chartDialogs_ = makeDialogs(*this);
  connect(TBItem1, &QAction::triggered, this, [this] {
    if (chartDialogs_) chartDialogs_->ShowComposites();
  });
  links_ = std::make_unique<TMainLinks>(*this);
  connect(TBItem_Chat, &QAction::triggered, this, [this] { TBItem_ChatClick(); });
  connect(TBItem_AutoChat, &QAction::triggered, this, [this] { TBItem_AutoChatClick(); });
  BuildHotKeys();
  SetUpPageEditing();
  SetUpPageTools();
}

void TfrmMain::RefreshPage() {
  host_->PlaceModules();
  host_->update();
}

void TfrmMain::BuildMenus() {
  menus_ = new TMainMenus(*this);
  menus_->Build();

  // The item that heads every pop-up menu is the Esc key: it ends what Esc ends first (the
  // keyboard wizard, the fact sheet, a module over the whole window, the quote panels)
  // before it goes back.
  acEsc = new QAction("后退", this);
  acEsc->setObjectName("acEsc");
  acEsc->setShortcut(QKeySequence(Qt::Key_Escape));
  acEsc->setShortcutContext(Qt::WindowShortcut);
  addAction(acEsc);
  connect(acEsc, &QAction::triggered, this, [this] { PerformKey(vkEscape); });
  // Items of the chart pop-up menus, which place them.
  N216 = new QAction(Q(ShowNumCaption(settings_)), this);
  N216->setObjectName("N216");
  N_MaxEndTime = new QAction("标准时间模式", this);
  N_MaxEndTime->setObjectName("N_MaxEndTime");
  N_MaxEndTime->setCheckable(true);
  N_MaxEndTime->setChecked(settings_.MaxEndTime);

  chartPopup_ = std::make_unique<TChartPopup>(*this);
  BuildModulePopups();
}

void TfrmMain::ApplyMenuSettings() {
  const auto& s = settings_;
  TBItem1->setVisible(s.TL_Show);
  TBItem_Entrust->setVisible(s.Entrust_GZ);
  TBItem_VoicePrice->setVisible(channel::VoiceEnabled);
  TBItem_EntrustShowForm->setVisible(s.Entrust_GZ);
  nmEntrust->menuAction()->setVisible(s.Show_Menu_WSJY);
  N160->setVisible(s.Show_Menu_EmailToAuthor);
  N3->setVisible(s.Show_Menu_F10NEWS);
  N121->setVisible(s.Show_Menu_F11NEWS);
  N168->setVisible(s.Show_Menu_NEWSSCJ);
  mnWebLINK->menuAction()->setVisible(s.Show_Menu_NEWS_All);
  TBItem_News->setVisible(s.Show_Menu_NEWS_All);
  if (!s.Show_Menu_NEWS_All) {
    // Page-menu items whose caption is longer than "新闻" and ends in it.
    for (QAction* item : mnPage->actions()) {
      const QString caption = item->text();
      if (caption.size() > 2 && caption.endsWith("新闻")) item->setVisible(false);
    }
  }
  N1->menuAction()->setVisible(!s.NoShowHelpMenu);
  TBSubmenuItem_TNMenu->menuAction()->setVisible(s.TamrinMenuShown);
  TBItem_QNVIP->setVisible(s.QnVIPShow);
  TBItem_QNVIPCONFIG->setVisible(s.QnVIPShow);
  // A widget of a tool bar shows by its action: the bar overrules the widget's own flag.
  const auto showInNewsBar = [this](QWidget* widget, bool visible) {
    widget->setVisible(visible);
    for (QAction* action : TBToolWindow_News->actions()) {
      if (TBToolWindow_News->widgetForAction(action) == widget) action->setVisible(visible);
    }
  };
  showInNewsBar(ComboBox_News, s.NewsTypeBOX);
  showInNewsBar(Button_ShowAllNews, !s.NewsTypeBOX);
  showInNewsBar(Button_NewsFind, s.NewsFindShow);
  Panel_DataByteShow->setVisible(s.DataByteShow);
  std::error_code ec;
  const bool chat = std::filesystem::is_regular_file(platform::AppPath("Chat\\ChatClient.exe"), ec);
  TBItem_Chat->setVisible(chat);
  TBItem_AutoChat->setVisible(chat);
}

void TfrmMain::SetOrderEntry(TOrderEntry* orderEntry) {
  orderEntry_ = orderEntry;
  commands_->SetOrderEntry(orderEntry);
  dispatcher_->SetOrderEntry(orderEntry);
  WireOrderEntry();
}

void TfrmMain::PacketArrive(size_t length, const uint8_t* buffer, uint16_t, const std::string& fromIp) {
  if (!buffer) return;
  dispatcher_->PacketArrive(std::span<const uint8_t>(buffer, length), fromIp);
}

void TfrmMain::BindProto20Data() {
  if (channel::Proto20To19) proto20Handover_.Bind(*channel::Proto20To19);
}

void TfrmMain::SetStatusText(const std::string& text) {
  // The text is the label's at once; its repaint waits for the frame (a label whose
  // updates are off repaints when they come back on).
  if (!statusPacer_) {
    statusPacer_ = new platform::TFramePacer(this, [this] { plStatus->setUpdatesEnabled(true); });
  }
  const QString shown = platform::ShownText(Q(text));
  if (shown == plStatus->text()) return;
  plStatus->setUpdatesEnabled(false);
  plStatus->setText(shown);
  statusPacer_->Request();
}

void TfrmMain::ShowLinkLost(bool lost) {
  plLinkLost->setVisible(lost);
  // The quote tables read the stale mark as they paint.
  for (QWidget* widget : findChildren<QWidget*>()) widget->update();
}

void TfrmMain::SetDateText(const std::string& text) { plDate->setText(Q(text)); }

void TfrmMain::UpdateServerClock(const TQuoteUpdateItem& item) {
  mainwin::UpdateServerClock(item, TBItem_ShowSelfTime->isChecked(),
                             [this](const std::string& text) { plTime->setText(Q(text)); });
}

void TfrmMain::SetTickerText(const std::string& text) {
  tickerText_ = Q(text);
  if (ticker_.SetText) ticker_.SetText(tickerText_);
}

void TfrmMain::SetTickerRed(bool red) {
  tickerRed_ = red;
  if (ticker_.SetRed) ticker_.SetRed(red);
}

void TfrmMain::SetTickerActive(bool active) {
  if (ticker_.SetActive) ticker_.SetActive(active);
}

void TfrmMain::ShowProgress(bool shown) { Gauge1->setVisible(shown); }

void TfrmMain::SetProgress(int64_t percent) {
  // The bar shows up to its maximum; the model's value may run past it.
  Gauge1->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
}

void TfrmMain::EnableMainTimer() { Timer1->start(); }

void TfrmMain::SetMenuCaption(std::string_view item, const std::string& caption) {
  if (item == "N3") N3->setText(Q(caption));
  if (item == "N121") N121->setText(Q(caption));
}

void TfrmMain::ShowPage(const std::string& caption) { ShowPage(caption, false); }

void TfrmMain::ShowPage(const std::string& caption, bool back, bool showInstrument) {
  if (factSheet_ && factSheet_->IsShown()) {
    factSheet_->Hide();
    FollowPageCover();
  }
  // The caption names the site, which the login chose.
  TShowContext context = showContext_;
  context.CurrentSiteName = channel::CurrentSiteName;
  pageShow_->SetContext(std::move(context));
  pageShow_->ShowPage(caption, back);
  // A page loaded or edited since the switch was set still has its boards.
  if (settings_.NoShowXXBJ) ShowDetailBoards(pages_.CurrentPage, false);
  instrument_->CoordinatesLocked = pageShow_->CoordinatesLocked;
  // The charts read the lock of their own layer.
  charts::AxisLocked = pageShow_->CoordinatesLocked;
  dispatcher_->IntradayChartPage = pageShow_->IntradayChartPage;
  ApplyPageChrome(pageShow_->Chrome);
  pageShow_->ResizeCurrentPage(host_->PageSize().width(), host_->PageSize().height());
  host_->PlaceModules();
  if (showInstrument) ShowInstrumentOnPage();
  QuoteTableTakesKeys();
  host_->update();
  PlaceAdvertStrip();
}

void TfrmMain::RefreshPageData() {
  if (pages_.CurrentPage) instrument_->ChangeCurrentCode();
}

void TfrmMain::ShowInstrumentOnPage() {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return;
  // A page's own instrument and period were applied by the switch itself.
  if (!pageShow_->InstrumentApplied) instrument_->ChangeCurrentCode();
  if (pages_.CurrentPage != page || pageShow_->ComparisonMode) return;
  // The charts share one table of bars, which held the bars of the page left until the
  // main chart's were loaded now: the K-line charts draw those, so that the candles and
  // the figures under the cross-hair are the same bars.
  bool kline = false;
  ForEachVisibleModule(*page, [&](TPageModule& module) {
    const auto* chart = dynamic_cast<const TChartModule*>(&module);
    kline = kline || (chart && chart->Graph.KLineMode == 1 && chart->Graph.MainPic);
  });
  if (!kline) return;
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(std::max(channel::CurrentCodeIndex, 0));
  item.FieldId = 1;
  pages_.BroadcastPageCommand(page, pcFileArrived, item);
}

void TfrmMain::QuoteTableTakesKeys() {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return;
  // Where the user is typing (the order panel, a search box) the keyboard stays.
  const TFocusKind focus = FocusKind();
  const bool typing = focus == TFocusKind::EditBox || focus == TFocusKind::ComboBox || focus == TFocusKind::Button;
  bool found = false;
  ForEachVisibleModule(*page, [&](TPageModule& module) {
    if (found) return;
    if (TBlockTable* table = AsBlockTable(module)) found = table->PageShown(channel::CurrentCodeIndex, !typing);
  });
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The login window's automatic site-list update waits for this.
  channel::MainWindowShown = true;
  // The chat button stands in for the chat item, once, where the chat client exists.
  if (!chatButton_ && settings_.Chat_XFC && TBItem_Chat->isVisible() && ChatButtonFactory()) {
    chatButton_ = ChatButtonFactory()(*this, [this] { TBItem_Chat->trigger(); });
    if (chatButton_) {
      chatButton_->resize(49, 49);
      const QRect inside = geometry();
      chatButton_->move(inside.left() + inside.width() - chatButton_->width(), inside.top());
      chatButton_->show();
      TBItem_Chat->setVisible(false);
    }
  }
  // The read-out comes back where the user left it on.
  if (voiceWidget_ && channel::VoiceEnabled && TBItem_VoicePrice->isChecked() && !voiceWidget_->Widget()->isVisible()) {
    PlaceVoiceWidget();
  }
}

void TfrmMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (advertStrip_ && advertStrip_->isVisible()) PlaceAdvertStrip();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (advertStrip_ && advertStrip_->isVisible()) PlaceAdvertStrip();
  // The page area, hidden under the fact sheet, hears of no resize.
  if (factSheet_ && factSheet_->IsShown()) factSheet_->Relayout();
}

void TfrmMain::GoBack() {
  const std::vector<std::string>& history = pageShow_->PageHistory;
  if (!history.empty()) {
    const std::string last = history.back();
    ShowPage(last, true);
    return;
  }
  if (pages_.CurrentCaption() != kQuotesPage) ShowPage(kQuotesPage, true);
}

void TfrmMain::ApplyPageChrome(const TPageChrome& chrome) {
  // No page matched: the caption stays as it was.
  if (!chrome.WindowCaption.empty()) setWindowTitle(Q(chrome.WindowCaption));
  TBToolWindow_News->setVisible(chrome.NewsToolWindow);
  // The tool bar follows the page: no instrument steps where a list or the news is shown,
  // the automatic paging only over the quote tables, no refresh on the news page.
  const auto show = [this](const char* name, bool visible) {
    if (QAction* item = menus_ ? menus_->Item(name) : nullptr) item->setVisible(visible);
  };
  show("TBItem_Up", chrome.UpDownShown);
  show("TBItem_Down", chrome.UpDownShown);
  if (TBItem_AutoPage) TBItem_AutoPage->setVisible(chrome.AutoPageShown);
  show("TBItem_Refurbish", chrome.RefurbishShown);
  if (menus_) menus_->PageShown();
  if (chrome.SmallBigShown) {
    show("TBItem_Small", true);
    show("TBItem_Big", true);
  }
  // The comparison page keeps its own period: the charts' period menu goes.
  if (chartPopup_) {
    if (QAction* periods = chartPopup_->Item("N20")) periods->setVisible(chrome.AnalysisPeriodMenu);
  }
  // The quick-order bar serves the pages that trade from their quotes, while something
  // can take the orders.
  if (links_ && links_->TBToolWindow_JY) {
    const bool trading = TradeProgramAttached() || (orderEntry_ && orderEntry_->IsShown());
    links_->TBToolWindow_JY->setVisible(chrome.TradeToolWindowAllowed && trading &&
                                        !(links_->N_JYOVQ_HideToolPanle && links_->N_JYOVQ_HideToolPanle->isChecked()));
  }
  if (QWidget* drawing = findChild<QWidget*>("TBToolWindow_DrawLine")) {
    // Drawing belongs to K-line pages: it ends (its close stores the lines) elsewhere, and
    // the window goes from a page without charts.
    if (chrome.CloseDrawLineTool && instrument_ && instrument_->DrawMode) drawing->close();
    if (!chrome.DrawLineWindowShown) drawing->hide();
  }
}

channel::IMessageBoxes& TfrmMain::PageBoxes() { return Boxes ? *Boxes : channel::DefaultMessageBoxes(); }

void TfrmMain::CloseMain() { close(); }

void TfrmMain::MessageBox(const std::string& text, const std::string& title, bool error) {
  if (QuietBoxes) {
    QuietBoxTexts.push_back(title + ":" + text);
    return;
  }
  // As plain text: many texts come from the site.
  PageBoxes().Show(this, error ? TIcon::kError : TIcon::kInformation, title, text);
}

void TfrmMain::Notice(const std::string& text, const std::string& title, bool error) {
  notices_->boxes.Post(text, title, error);
}

size_t TfrmMain::NoticesWaiting() const { return notices_->boxes.Waiting(); }

bool TfrmMain::NewsFilterChecked() const { return CheckBox_SelNewNews->isChecked(); }

std::string TfrmMain::NewsFilterText() const { return Edit_NewsFind->text().toStdString(); }

QWidget* TfrmMain::PageHostWidget() const { return host_; }

QRect TfrmMain::PageAreaRect() const { return host_ ? host_->PageRect() : QRect(); }

void TfrmMain::SyncViewRect(const TViewRectBytes& rect) {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return;
  if (const auto view = ViewRectFromBytes(rect)) SetPageViewRect(*page, *view);
}

}  // namespace qerno::mainwin
