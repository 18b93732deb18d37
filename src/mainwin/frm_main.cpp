#include "mainwin/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/menus/chart_popup.h"
#include "mainwin/frm_main_links.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/form_page_special_cfg.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/menus/news_bar.h"
#include "mainwin/pages/page_geometry.h"
#include "mainwin/pages/page_edit_menu.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/menus/runtime_menus.h"
#include "mainwin/live/server_clock.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_queue.h"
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

QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

constexpr char kQuotesPage[] = "实时报价";
constexpr char kIntradayPage[] = "当日走势";

using TIcon = channel::IMessageBoxes::TIcon;

// The questions and messages of a page save, as boxes of the main window.
class TWindowSaveDialogs : public TSaveDialogs {
 public:
  TWindowSaveDialogs(QWidget* parent, channel::IMessageBoxes& boxes,
                     const std::function<std::optional<std::string>()>& askName, std::function<void()> leave = {})
      : parent_(parent), boxes_(boxes), askName_(askName), leave_(std::move(leave)) {}
  void LeavePageEditing() override {
    if (leave_) leave_();
  }
  void Information(const std::string& text) override { boxes_.Show(parent_, TIcon::kInformation, "提示", text); }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    return boxes_.Ask(parent_, title, text);
  }
  std::optional<std::string> AskPageName() override {
    if (askName_) return askName_();
    bool ok = false;
    const QString name =
        QInputDialog::getText(parent_, "请输入页面名称", "页面名称", QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return name.toStdString();
  }

 private:
  QWidget* parent_;
  channel::IMessageBoxes& boxes_;
  const std::function<std::optional<std::string>()>& askName_;
  std::function<void()> leave_;
};

}  // namespace

// Paints the page shown: an empty page shows its name in yellow on black; the modules of
// later subsystems that are placeholders show their kind, one box each.
class TPageHost : public QWidget {
 public:
  TPageHost(TPageSystem& pages, QWidget* parent) : QWidget(parent), pages_(pages) {
    setAutoFillBackground(false);
  }

  // The page resize handler of the page shown.
  std::function<void(int width, int height)> OnResize;
  // The room the page shown fills (below the caption line).
  QSize PageSize() const { return PageArea().size(); }
  QRect PageRect() const { return PageArea(); }

  // Puts the widgets of modules that bring their own over their boxes on the page shown
  // and hides those of the other pages.
  void PlaceModules() {
    std::vector<std::pair<TModuleWidget*, QRect>> shown;
    TMyPanel* page = pages_.CurrentPage;
    if (page && page->Visible && page->ChildCount() > 0) {
      CollectBoxes(*page, PageArea(), [&](TPageModule& module, QRect box) {
        if (auto* own = dynamic_cast<TModuleWidget*>(&module)) shown.emplace_back(own, box);
      });
    }
    HideAll(pages_.Form(), shown);
    for (const auto& [own, box] : shown) {
      QWidget* widget = own->ModuleWidget(this);
      widget->setGeometry(box);
      widget->show();
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The page fills the area below the caption: its panels take their shares of that.
    if (OnResize) OnResize(PageArea().width(), PageArea().height());
    PlaceModules();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    TMyPanel* page = pages_.CurrentPage;
    // A switch to a name no page carries leaves the last page current but hidden.
    if (!page || !page->Visible) return;
    if (page->ChildCount() == 0) {
      const QString caption = Q(page->Caption);
      QFont font = p.font();
      const TCaptionLayout probe = EmptyPageCaptionLayout(width(), height(), 0);
      font.setPointSize(std::max(1, probe.fontPoints));
      p.setFont(font);
      const int textWidth = p.fontMetrics().horizontalAdvance(caption);
      const TCaptionLayout at = EmptyPageCaptionLayout(width(), height(), textWidth);
      p.setPen(Qt::yellow);
      p.drawText(at.x, at.y + p.fontMetrics().ascent(), caption);
      return;
    }
    // Until every display module has landed, the placeholders alone would not say which
    // page is up.
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawText(QRect(4, 0, width() - 8, CaptionHeight()), Qt::AlignLeft | Qt::AlignVCenter, Q(page->Caption));
    CollectBoxes(*page, PageArea(), [&](TPageModule& module, QRect box) {
      if (auto* nested = dynamic_cast<TMyPanel*>(&module)) {
        if (nested->BorderWidth > 0) {
          p.setPen(FromBgr(nested->BorderColor));
          p.drawRect(box.adjusted(0, 0, -1, -1));
        }
        // A panel the page editing made waits for its module with a hint.
        if (nested->ChildCount() == 0 && !nested->Caption.empty()) {
          p.setPen(QColor(0xC0, 0xC0, 0xC0));
          p.drawRect(box.adjusted(0, 0, -1, -1));
          p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, Q(nested->Caption));
        }
        return;
      }
      if (module.Kind() == kKindSplitter) {
        const TModuleLayout* layout = LayoutOf(module);
        p.fillRect(box, FromBgr(static_cast<uint32_t>(layout ? layout->Settings.ReadInteger("color", 0xC0C0C0)
                                                             : 0xC0C0C0)));
        return;
      }
      if (dynamic_cast<TModuleWidget*>(&module)) return;  // it paints itself
      p.setPen(QColor(0x60, 0x60, 0x60));
      p.drawRect(box.adjusted(1, 1, -2, -2));
      p.setPen(Qt::yellow);
      p.drawText(box, Qt::AlignCenter, Q(module.ClassName()));
    });
  }

 private:
  int CaptionHeight() const { return fontMetrics().height() + 4; }
  QRect PageArea() const { return rect().adjusted(0, CaptionHeight(), 0, 0); }

  // Every visible module and nested panel below a panel with its box, each placed by its
  // stored alignment and size.
  void CollectBoxes(TMyPanel& panel, QRect area, const std::function<void(TPageModule&, QRect)>& fn) {
    AlignModules(panel, {area.left(), area.top(), area.width(), area.height()},
                 [&](TPageModule& module, const TBox& box) {
                   fn(module, QRect(box.Left, box.Top, box.Width, box.Height));
                 });
  }

  void HideAll(TMyPanel& panel, const std::vector<std::pair<TModuleWidget*, QRect>>& keep) {
    for (size_t i = 0; i < panel.ChildCount(); ++i) {
      TPageModule& child = panel.Child(i);
      if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
        HideAll(*nested, keep);
        continue;
      }
      auto* own = dynamic_cast<TModuleWidget*>(&child);
      if (!own) continue;
      const bool kept = std::any_of(keep.begin(), keep.end(), [&](const auto& k) { return k.first == own; });
      if (!kept) own->ModuleWidget(this)->hide();
    }
  }

  TPageSystem& pages_;
};

TfrmMain::TfrmMain(QWidget* parent) : TfrmMain(LoadMainSettings(), parent) {}

TfrmMain::TfrmMain(TMainSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
  ApplyChartSettings(settings_);
  FormCreate();
}

TfrmMain::~TfrmMain() {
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

  pages_.OpenInstrument = [this](int32_t codeIndex) {
    if (codeIndex < 0 || codeIndex >= channel::CodeCount) return;
    // The page brings back the instrument it showed last; the chosen one replaces it.
    ShowPage(kIntradayPage);
    channel::CurrentCodeIndex = codeIndex;
    instrument_->ChangeCurrentCode();
  };
  host_ = new TPageHost(pages_, this);
  host_->OnResize = [this](int width, int height) {
    pageShow_->ResizeCurrentPage(width, height);
    if (factSheet_ && factSheet_->IsShown()) factSheet_->Relayout();
  };
  setCentralWidget(host_);

  plLogo = new QLabel(Q(settings_.Custom_ShowCap), this);
  plStatus = new QLabel(this);
  plStatus->setObjectName("plStatus");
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
  statusBar()->addWidget(plStatus, 1);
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

  // Esc goes back through the pages shown; the item heads every pop-up menu.
  acEsc = new QAction("后退", this);
  acEsc->setObjectName("acEsc");
  acEsc->setShortcut(QKeySequence(Qt::Key_Escape));
  acEsc->setShortcutContext(Qt::WindowShortcut);
  addAction(acEsc);
  connect(acEsc, &QAction::triggered, this, [this] { GoBack(); });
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

void TfrmMain::SetStatusText(const std::string& text) { plStatus->setText(Q(text)); }

void TfrmMain::SetDateText(const std::string& text) { plDate->setText(Q(text)); }

void TfrmMain::UpdateServerClock(const TQuoteUpdateItem& item) {
  mainwin::UpdateServerClock(pages_, item, TBItem_ShowSelfTime->isChecked(),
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

void TfrmMain::FactSheetCommand() {
  if (!factSheet_) return;
  if (factSheet_->IsShown()) {
    factSheet_->Hide();
    return;
  }
  const int32_t code = channel::CurrentCodeIndex;
  if (code < 0 || code >= channel::CodeCount) return;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  factSheet_->ShowFor(code, platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name)));
}

void TfrmMain::PriceAlertCommand() {
  if (priceAlert_) priceAlert_->ShowFor(channel::CurrentCodeIndex);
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

void TfrmMain::UseLayouts(TLayoutStore& store, TPageLoader& loader, const std::string& screenSetName,
                          int screenWidth, int screenHeight) {
  store_ = &store;
  loader_ = &loader;
  showContext_.ScreenSetName = screenSetName;
  showContext_.ScreenWidth = screenWidth;
  showContext_.ScreenHeight = screenHeight;
  pageShow_->SetContext(showContext_);
  N64->setEnabled(true);
  AddPageMenuItems();
}

void TfrmMain::AddPageMenuItems() {
  if (!loader_) return;
  const auto add = [this](QMenu* menu, const std::vector<TPageMenuItem>& items) {
    for (const TPageMenuItem& item : items) {
      if (std::find(pageMenuNames_.begin(), pageMenuNames_.end(), item.PageName) != pageMenuNames_.end()) continue;
      pageMenuNames_.push_back(item.PageName);
      QAction* action = menu->addAction(Q(item.Caption));
      action->setToolTip(Q(item.Hint));
      const std::string name = item.PageName;
      // A page item switches as the tool bar's page buttons do: the page shown, then its
      // charts take the instrument in focus and ask for their data.
      connect(action, &QAction::triggered, this, [this, name] { TabControl1Change(name); });
    }
  };
  add(mnPage, loader_->PageMenu);
  add(TBSubmenuItem_SpecialPage, loader_->SpecialMenu);
  ApplyMenuSettings();
}

void TfrmMain::ShowPage(const std::string& caption) { ShowPage(caption, false); }

void TfrmMain::ShowPage(const std::string& caption, bool back) {
  if (factSheet_ && factSheet_->IsShown()) factSheet_->Hide();
  // The caption names the site, which the login chose.
  TShowContext context = showContext_;
  context.CurrentSiteName = channel::CurrentSiteName;
  pageShow_->SetContext(std::move(context));
  pageShow_->ShowPage(caption, back);
  instrument_->CoordinatesLocked = pageShow_->CoordinatesLocked;
  // The charts read the lock of their own layer.
  charts::AxisLocked = pageShow_->CoordinatesLocked;
  dispatcher_->IntradayChartPage = pageShow_->IntradayChartPage;
  ApplyPageChrome(pageShow_->Chrome);
  pageShow_->ResizeCurrentPage(host_->PageSize().width(), host_->PageSize().height());
  host_->PlaceModules();
  host_->update();
  PlaceAdvertStrip();
}

void TfrmMain::PlaceAdvertStrip() {
  if (!advertStrip_) return;
  const bool wanted = pages_.CurrentCaption() == "当日走势" && advertStrip_->property("Tag").toInt() != -99 &&
                      isVisible();
  if (!wanted) {
    advertStrip_->hide();
    return;
  }
  // A narrow strip at the bottom of the page's right end, where the volume chart sits.
  constexpr int kStripWidth = 60;
  const QSize page = host_->PageSize();
  const int height = std::min(advertStrip_->sizeHint().height(), page.height());
  const QPoint at = host_->mapToGlobal(QPoint(host_->width() - kStripWidth, host_->height() - height));
  advertStrip_->setGeometry(at.x(), at.y(), kStripWidth, height);
  advertStrip_->show();
  activateWindow();
}

void TfrmMain::VoicePriceCommand() {
  if (!channel::VoiceEnabled || !voiceWidget_) {
    TBItem_VoicePrice->setChecked(false);
    MessageBox("您的系统不支持语音功能", "抱歉", false);
    return;
  }
  QWidget* widget = voiceWidget_->Widget();
  if (widget->isVisible()) {
    widget->hide();
  } else {
    PlaceVoiceWidget();
  }
  settings_.VoicePrice = widget->isVisible();
  TBItem_VoicePrice->setChecked(settings_.VoicePrice);
  channel::SiteInfoFile().WriteBool(channel::kSystemSection, "VoicePrice", settings_.VoicePrice);
}

void TfrmMain::PlaceVoiceWidget() {
  if (!voiceWidget_) return;
  QWidget* widget = voiceWidget_->Widget();
  const QPoint corner = mapToGlobal(QPoint(width() - widget->width(), height() - widget->height()));
  widget->move(corner);
  widget->show();
}

void TfrmMain::DepthAfterQuote(const TQuoteUpdateItem& item) {
  if (depth_) depth_->AfterQuote(item);
}

bool TfrmMain::VoiceShown() const { return voiceWidget_ && voiceWidget_->Widget()->isVisible(); }

void TfrmMain::QueueVoiceQuote(const TQuoteUpdateItem& item) {
  if (voiceWidget_ && channel::VoiceEnabled) voiceWidget_->QueueQuoteText(item);
}

QWidget* TfrmMain::ShowInfoWindow(const std::string& name) {
  QWidget*& window = infoWindows_[name];
  if (!window) {
    const TInfoWindowFactory* make = InfoWindowFactory(name);
    if (!make || !*make) return nullptr;
    window = (*make)(*this);
    if (!window) return nullptr;
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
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
}

void TfrmMain::GoBack() {
  const std::vector<std::string>& history = pageShow_->PageHistory;
  if (!history.empty()) {
    const std::string last = history.back();
    ShowPage(last, true);
    instrument_->ChangeCurrentCode();
    return;
  }
  if (pages_.CurrentCaption() != kQuotesPage) ShowPage(kQuotesPage, true);
}

void TfrmMain::ApplyPageChrome(const TPageChrome& chrome) {
  // No page matched: the caption stays as it was.
  if (!chrome.WindowCaption.empty()) setWindowTitle(Q(chrome.WindowCaption));
  TBToolWindow_News->setVisible(chrome.NewsToolWindow);
}

channel::IMessageBoxes& TfrmMain::PageBoxes() { return Boxes ? *Boxes : channel::DefaultMessageBoxes(); }

TSaveResult TfrmMain::SavePublicPage() {
  TSaveResult result;
  if (!store_ || !loader_) return result;
  TSaveContext context;
  context.ScreenSetName = showContext_.ScreenSetName;
  context.ScreenWidth = showContext_.ScreenWidth;
  context.ScreenHeight = showContext_.ScreenHeight;
  context.PageWidth = host_->width();
  context.PageHeight = host_->height();
  context.CurrentCodeIndex = channel::CurrentCodeIndex;
  context.CurrentPeriodKind = channel::CurrentPeriodKind;
  context.CurrentPeriodLength = channel::CurrentPeriodLength;
  context.ViewCombinationUsed = ViewCombinationUsed;
  TWindowSaveDialogs dialogs(this, PageBoxes(), AskPageName, [this] { pageEditor_->SetPageEditMode(false); });
  result = SavePage(pages_, *store_, context, dialogs);
  if (result.outcome != TSaveOutcome::kSaved) {
    // A store that refused leaves the old layout; the user hears why.
    if (!result.error.empty()) PageBoxes().Show(this, TIcon::kError, "保存页面", result.error);
    return result;
  }
  if (store_->IsFileStore()) {
    // A page saved under a new name gets its panel and menu item now.
    const auto hasItem = [&](const std::vector<TPageMenuItem>& menu) {
      return std::any_of(menu.begin(), menu.end(), [&](const TPageMenuItem& i) { return i.Hint == result.pageName; });
    };
    if (!hasItem(loader_->PageMenu) && !hasItem(loader_->SpecialMenu)) {
      const TPageLoadResult reloaded = loader_->ReloadPages();
      for (const std::string& warning : reloaded.Warnings) channel::AppendDailyLog(warning);
      AddPageMenuItems();
      ShowPage(result.pageName, false);
    }
  }
  return result;
}

void TfrmMain::ProcessMessages() { QApplication::processEvents(); }

void TfrmMain::CloseMain() { close(); }

void TfrmMain::MessageBox(const std::string& text, const std::string& title, bool error) {
  if (QuietBoxes) {
    QuietBoxTexts.push_back(title + ":" + text);
    return;
  }
  if (error) {
    QMessageBox::critical(this, Q(title), Q(text));
  } else {
    QMessageBox::information(this, Q(title), Q(text));
  }
}

bool TfrmMain::NewsFilterChecked() const { return CheckBox_SelNewNews->isChecked(); }

std::string TfrmMain::NewsFilterText() const { return Edit_NewsFind->text().toStdString(); }

void TfrmMain::SetAutoChatChecked(bool checked) { TBItem_AutoChat->setChecked(checked); }

bool TfrmMain::AutoChatChecked() const { return TBItem_AutoChat->isChecked(); }

bool TfrmMain::ChatItemVisible() const { return TBItem_Chat->isVisible(); }


// ---- page editing and special pages ----

void TfrmMain::SetUpPageEditing() {
  TPageEditHooks hooks;
  hooks.EditModeChanged = [this](bool editing) { PageEditModeChanged(editing); };
  hooks.PageChanged = [this] { RefreshPage(); };
  hooks.SetAside = [this](TPageModule& module) {
    std::function<void(TPageModule&)> hide = [&](TPageModule& m) {
      if (auto* own = dynamic_cast<TModuleWidget*>(&m)) own->ModuleWidget(host_)->hide();
      if (auto* panel = dynamic_cast<TMyPanel*>(&m)) {
        for (size_t i = 0; i < panel->ChildCount(); ++i) hide(panel->Child(i));
      }
    };
    hide(module);
  };
  hooks.SavePage = [this] { SavePublicPage(); };
  hooks.RequestNewsMenu = [] {
    channel::TTcpRequest request = channel::MakeTcpRequest(channel::ccNewsMenu, 0);
    request.SubArg = 0;
    request.RangeStart = -2700;
    request.RangeEnd = 2700;
    channel::SendTcpRequest(request, true);
  };
  pageEditor_ = std::make_unique<TPageEditor>(pages_, std::move(hooks));
  PopupMenu1 = BuildPageEditMenu(this, *pageEditor_);
  Form_Page_SpecialCfg = new TForm_Page_SpecialCfg(this);
  Form_Page_SpecialCfg->OnSave = [this](const TSpecialPageRequest& request) {
    SaveSpecialPage(request.Name, request.BindIndicator, request.BindCode, request.BindPeriod);
  };
}

QWidget* TfrmMain::PageHostWidget() const { return host_; }

QRect TfrmMain::PageAreaRect() const { return host_ ? host_->PageRect() : QRect(); }

void TfrmMain::SyncViewRect(const TViewRectBytes& rect) {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return;
  if (const auto view = ViewRectFromBytes(rect)) SetPageViewRect(*page, *view);
}

void TfrmMain::N34Click() {
  // A built-in page keeps its layout; leaving the mode is always possible.
  if (!pageEditor_->PageEditMode() && IsBuiltInPageName(pages_.CurrentCaption())) {
    PageBoxes().Show(this, TIcon::kInformation, "提示", "保留页面不允许页面操作");
    return;
  }
  pageEditor_->TogglePageEditMode();
}

void TfrmMain::N183Click() {
  if (instrument_->IsBuiltInCurrentPage()) {
    PageBoxes().Show(this, TIcon::kInformation, "提示", kReservedPageText);
    return;
  }
  if (!pages_.CurrentPage || !PageBoxes().Ask(this, "提示", "您确定要删除此页面吗？")) return;
  DeletePage(pages_.CurrentCaption());
  pages_.CurrentPage->Caption = "已删除";
  ShowPage("实时报价", false);
}

void TfrmMain::N117Click() {
  pageEditor_->CutModule(pages_.ActivePanel);
  if (auto* paste = findChild<QAction*>("mnPaster")) paste->setEnabled(true);
}

void TfrmMain::mnPasterClick() {
  pageEditor_->PasteModule();
  if (auto* paste = findChild<QAction*>("mnPaster")) paste->setEnabled(pageEditor_->HasCutModule());
}

void TfrmMain::PageEditModeChanged(bool editing) {
  if (auto* n34 = findChild<QAction*>("N34")) n34->setText(editing ? "退出分割状态" : "开始分割页面");
  const QString text = editing ? QString("页面编辑状态") : QString();
  setWindowTitle(editing ? text : Q(settings_.Custom_ShowCap));
  SetStatusText(text.toStdString());
  // While editing, a right click anywhere on the page (on a module too) edits the panel.
  delete editClicks_;
  editClicks_ = nullptr;
  if (editing) {
    editClicks_ = new TEditClickFilter(host_, [this](QPoint at) { return PageEditRightClick(at, true); }, this);
    qApp->installEventFilter(editClicks_);
  }
  host_->update();
}

bool TfrmMain::PageEditRightClick(QPoint hostPos, bool showMenu) {
  if (!pageEditor_->PageEditMode()) return false;
  const QRect area = host_->PageRect();
  pageEditor_->SetPageArea({area.left(), area.top(), area.width(), area.height()});
  TPageModule* target = pageEditor_->EditTargetAt(hostPos.x(), hostPos.y());
  pageEditor_->SetPopupComponent(target);
  if (!target) return false;
  if (showMenu) PopupMenu1->popup(host_->mapToGlobal(hostPos));
  return true;
}

TSaveContext TfrmMain::SaveContextNow() const {
  TSaveContext context;
  context.ScreenSetName = showContext_.ScreenSetName;
  context.ScreenWidth = showContext_.ScreenWidth;
  context.ScreenHeight = showContext_.ScreenHeight;
  context.PageWidth = host_->PageSize().width();
  context.PageHeight = host_->PageSize().height();
  context.CurrentCodeIndex = channel::CurrentCodeIndex;
  context.CurrentPeriodKind = channel::CurrentPeriodKind;
  context.CurrentPeriodLength = channel::CurrentPeriodLength;
  return context;
}

void TfrmMain::TBItem_SavePage_SpecialClick() {
  Form_Page_SpecialCfg->Boxes = Boxes;
  Form_Page_SpecialCfg->Prepare(pages_.CurrentCaption());
  Form_Page_SpecialCfg->open();
}

TSaveResult TfrmMain::SaveSpecialPage(const std::string& name, bool bindIndicator, bool bindCode,
                                      bool bindPeriod) {
  TSaveResult result;
  if (!store_ || !loader_) return result;
  // Special pages are kept in the files below "模块" of the program folder; while the
  // layouts come from the registry the page joins the pages from there.
  auto* files = dynamic_cast<TFileLayoutStore*>(store_);
  std::optional<TFileLayoutStore> own;
  if (!files) files = &own.emplace(showContext_.ProgramFolder);
  TWindowSaveDialogs dialogs(this, PageBoxes(), AskPageName, [this] { pageEditor_->SetPageEditMode(false); });
  TSpecialPageRequest request{name, bindIndicator, bindCode, bindPeriod};
  result = mainwin::SaveSpecialPage(pages_, *files, SaveContextNow(), request, dialogs);
  if (result.outcome != TSaveOutcome::kSaved) {
    if (!result.error.empty()) PageBoxes().Show(this, TIcon::kError, "保存页面", result.error);
    return result;
  }
  std::vector<std::string> warnings;
  if (own) {
    // The registry lists the page too, so that it comes back at the next start.
    if (const auto number = store_->PageNumber(result.pageName)) store_->WritePageNumber(result.pageName, *number);
    loader_->AddSavedPage(result.pageName, *files, &warnings);
  } else {
    warnings = loader_->ReloadPages().Warnings;
  }
  for (const std::string& warning : warnings) channel::AppendDailyLog(warning);
  AddPageMenuItems();
  ShowPage(result.pageName, false);
  return result;
}

void TfrmMain::DeletePage(const std::string& name) {
  if (!store_ || !loader_) return;
  const TDeleteOutcome outcome =
      DeleteStoredPage(*store_, name, showContext_.ScreenSetName, instrument_->IsBuiltInCurrentPage());
  if (!store_->IsFileStore()) return;
  switch (outcome) {
    case TDeleteOutcome::kReserved:
      PageBoxes().Show(this, TIcon::kInformation, "提示", kReservedPageText);
      return;
    case TDeleteOutcome::kRefused:
      PageBoxes().Show(this, TIcon::kError, "删除页面", "页面名称不能使用: " + name);
      return;
    case TDeleteOutcome::kDeleted: {
      // The items of the special pages: "." + position + " " + name.
      for (QAction* action : TBSubmenuItem_SpecialPage->actions()) {
        const QString text = action->text();
        const qsizetype blank = text.indexOf(' ');
        if (blank >= 0 && text.mid(blank + 1) == Q(name)) {
          TBSubmenuItem_SpecialPage->removeAction(action);
          action->deleteLater();
        }
      }
      auto& special = loader_->SpecialMenu;
      special.erase(std::remove_if(special.begin(), special.end(),
                                   [&](const TPageMenuItem& item) { return item.PageName == name; }),
                    special.end());
      PageBoxes().Show(this, TIcon::kInformation, "提示", name + " 已删除");
      break;
    }
    case TDeleteOutcome::kNothing:
      break;
  }
  const TPageLoadResult reloaded = loader_->ReloadPages();
  for (const std::string& warning : reloaded.Warnings) channel::AppendDailyLog(warning);
  AddPageMenuItems();
}

}  // namespace qerno::mainwin
