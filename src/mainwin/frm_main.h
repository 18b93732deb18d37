#pragma once
// TfrmMain: the main window. A thin Qt view over the main-window models: the settings,
// the page model, the page switch with its history, the current instrument, the message
// handler and the packet dispatcher, which it owns and wires together. Start-up and
// shut-down drive it from outside (the main block); the window itself only reads its
// settings when made (FormCreate), shows and saves pages and writes the controls the
// models ask for.
#include <QDate>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainwin/current_instrument.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/main_view.h"
#include "mainwin/links/order_tickets.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/pages/page_edit.h"
#include "mainwin/pages/block_tabs.h"
#include "mainwin/pages/page_favourites.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/pages/page_save.h"
#include "mainwin/pages/page_show.h"
#include "mainwin/live/proto20_handover.h"
#include "mainwin/window_hooks.h"

class QAction;
class QDockWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;

namespace qerno::channel {
class IMessageBoxes;
}  // namespace qerno::channel

namespace qerno::platform {
class TFramePacer;
}  // namespace qerno::platform

namespace qerno::mainwin {

class TChartPopup;
class TMainMenus;
class TPageHost;
class TMainLinks;
class TForm_Page_SpecialCfg;
class TForm_PageIO;
class TLayoutModule;
class TLayoutStore;
class TNewsBar;
class TNewsFilters;
class TRuntimeMenus;
class TPageLoader;

class TfrmMain : public QMainWindow, public TMainView {
  Q_OBJECT

 public:
  // FormCreate: reads "SiteInfo.ini" of the program folder and builds menus and timers.
  explicit TfrmMain(QWidget* parent = nullptr);
  // The same over given settings (tests, and a main block that read them already).
  explicit TfrmMain(TMainSettings settings, QWidget* parent = nullptr);
  ~TfrmMain() override;

  TMainSettings& Settings() { return settings_; }
  const TMainSettings& Settings() const { return settings_; }
  TPageSystem& Pages() { return pages_; }
  TMainCommands& Commands() { return *commands_; }
  TPacketDispatcher& Dispatcher() { return *dispatcher_; }
  TPageShow& PageShow() { return *pageShow_; }
  // The menu bar, the extended tool bar and their commands.
  TMainMenus& Menus() { return *menus_; }
  TCurrentInstrument& Instrument() { return *instrument_; }
  // The display modules as the instrument and the timers see them.
  TInstrumentModules& InstrumentModules() { return modules_; }

  // The store the pages came from, its loader (whose page list fills the page menu) and
  // the screen the layouts were chosen for (frm_main_pages.cpp). Until it is called the
  // window shows pages but neither fills the page menu nor saves.
  void UseLayouts(TLayoutStore& store, TPageLoader& loader, const std::string& screenSetName, int screenWidth,
                  int screenHeight);
  // Adds a page-menu item for every page of the loader's list that has none yet.
  void AddPageMenuItems();

  // TfrmMain.ShowPage: the page switch with its history; back only when going back. Every
  // road to a page comes here: the page then shows the instrument in focus with its own
  // bars and asks for what is new (showInstrument false: the caller does that itself
  // next, with a period of its own), and its quote table takes the keys.
  void ShowPage(const std::string& caption, bool back, bool showInstrument = true);
  // The back step of Esc: the last page of the history, or "实时报价".
  void GoBack();
  // N64 "保存页面(公共模式)": the page on screen back to its store.
  TSaveResult SavePublicPage();

  // The login window's packet event (its OnQuoteData).
  void PacketArrive(size_t length, const uint8_t* buffer, uint16_t port, const std::string& fromIp);

  // The order-entry window, when the trading subsystem registers one.
  void SetOrderEntry(TOrderEntry* orderEntry);

  // Where the protocol 2.0 adapter's packets go once the login is done.
  TProto20Handover& Proto20Handover() { return proto20Handover_; }

  // Menu visibility from the settings and the optional files (FormShow's share of them).
  void ApplyMenuSettings();

  // The news bar's filters, which the tab sets of the pages reach too.
  TNewsFilters& NewsFilters();
  // The indicator-set and web-link items made from files.
  TRuntimeMenus& RuntimeMenus() { return *runtimeMenus_; }

  // TMainView
  void SetStatusText(const std::string& text) override;
  void ShowLinkLost(bool lost) override;
  void SetDateText(const std::string& text) override;
  bool TickerIsRed() const override { return tickerRed_; }
  void SetTickerText(const std::string& text) override;
  void ShowProgress(bool shown) override;
  void SetProgress(int64_t percent) override;
  void EnableMainTimer() override;
  void SetMenuCaption(std::string_view item, const std::string& caption) override;
  void ShowPage(const std::string& caption) override;
  void RefreshPageData() override;
  void CloseMain() override;
  void BindProto20Data() override;
  void MessageBox(const std::string& text, const std::string& title, bool error) override;
  void Notice(const std::string& text, const std::string& title, bool error) override;
  // Notices that wait for a later turn of the event loop or for a box on screen.
  size_t NoticesWaiting() const;
  void SetAutoChatChecked(bool checked) override;
  bool AutoChatChecked() const override;
  bool ChatItemVisible() const override;
  bool NewsFilterChecked() const override;
  std::string NewsFilterText() const override;
  void UpdateServerClock(const TQuoteUpdateItem& item) override;
  void ClickSavePageSpecial() override { TBItem_SavePage_SpecialClick(); }
  void SyncViewRect(const TViewRectBytes& rect) override;
  void ClickChat() override;
  void NotifyTradeProgram(const TQuoteUpdateItem& item) override;

  // The external trading program, the chat client, the small windows and the tick report
  // (frm_main_links.cpp).
  TMainLinks& Links();
  // Listens for the trading program in the private runtime folder.
  bool StartTradeLink();
  bool TradeProgramAttached() const;
  // An order ticket's buy or sell at a price, for the attached trading program.
  void SendTradeOrder(bool buy, int32_t codeIndex, int32_t price);
  void TBItem_ChatClick();
  void TBItem_AutoChatClick();
  // The ticks of the current instrument between two DOS date-time keys, in TBToolWindow3.
  void FillTickReport(int32_t fromKey, int32_t toKey);
  void ShowServerText(const std::string& key);
  void ShowAbout();
  // The exit question of TForm_Close_Cap; true for 是.
  bool AskToClose(const std::string& text);
  void ModifyPassword();
  std::optional<QDate> SelectDate();
  std::optional<std::pair<QDate, QDate>> SelectDateSpan();
  // The program closes: the trading program and the chat client are told.
  void LinksClosing();
  void ReloadBlockTabs() override;
  void ShowBlockByName(const std::string& name) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 public:

  // Shows the ticker in red (it then keeps its text).
  void SetTickerRed(bool red);
  // Starts (FormActivate) and stops (FormClose) the ticker's scrolling.
  void SetTickerActive(bool active);
  const QString& TickerText() const { return tickerText_; }
  // The windows over the main window and its pages (frm_main_windows.cpp).
  // F9 without RZVMode: hides a shown fact sheet, else shows that of the current instrument.
  void FactSheetCommand();
  TFactSheet* FactSheet() const { return factSheet_.get(); }
  // 价格预警设置 (menu item, tool button 预警, popup item 添加预警): for the instrument in focus.
  void PriceAlertCommand();
  TPriceAlertDialog* PriceAlertDialog() const { return priceAlert_.get(); }
  // The advert strip, placed at the right end of the page "当日走势" and hidden elsewhere.
  QWidget* AdvertStrip() const { return advertStrip_; }
  void PlaceAdvertStrip();
  // 语音报价: toggles the voice widget (a message when the machine cannot speak).
  void VoicePriceCommand();
  // Places the voice widget at the bottom right of the window and shows it.
  void PlaceVoiceWidget();
  TVoiceWidget* VoiceWidget() const { return voiceWidget_.get(); }
  TDepthWindow* DepthWindow() const { return depth_.get(); }
  void DepthAfterQuote(const TQuoteUpdateItem& item) override;
  bool VoiceShown() const override;
  void QueueVoiceQuote(const TQuoteUpdateItem& item) override;
  // Shows a registered information window by name (made on first use); null when none is.
  QWidget* ShowInfoWindow(const std::string& name);
  QWidget* ChatButton() const { return chatButton_; }
  // Order tickets from the quote screens (frm_main_tickets.cpp). A quote grid's double
  // click on the instrument `code` of its current row: the ticket of the order entry or an
  // order request to the trading program; kEnterKey asks the grid to open the instrument
  // as Enter does. `stamp` (the event's time) makes a repeated event of one click act once.
  TTicketAction PricesGridDblClick(TGridDoubleClick click, int32_t code, uint64_t stamp = 0);
  // A label board's double click on the field captioned `caption`: the depth window of its
  // instrument while the site serves depth levels, the user is logged in and neither the
  // order panel nor a trading program is there; else the ticket or the trading program.
  void LabelGraphDblClick(int32_t code, const std::string& caption = {}, bool ctrl = false, uint64_t stamp = 0);
  // The caption of a board field as the double click and the cursor read it.
  static std::string BoardFieldCaption(int32_t field);
  // PricesGridDrawCell: true when the cell of a data row under this column caption is to
  // be painted as a clickable price. PricesGridMouseMove and LabelGraphMouseMove: true for
  // the hand cursor.
  bool PricesGridDrawCell(int32_t row, const std::string& caption) const;
  bool PricesGridMouseMove(bool activeIsQuoteGrid, int32_t selectionLeft, const std::string& caption) const;
  bool LabelGraphMouseMove(const std::string& caption) const;
  // Panel_Entrust_Main or the order-entry window is visible.
  bool OrderPanelShown() const;
  // The order tool window TBToolWindow_JY as the tickets read it.
  TOrderTool OrderToolState() const;
  // OrderTicketLive, kept by the main timer: the order entry is shown and logged in.
  bool OrderTicketLive() const { return orderTicketLive_; }
  void SetOrderTicketLive(bool live);
  // Qerno交易, 窗体模式显示网上交易 and the fold label of the docked order panel.
  void TBItem_EntrustClick();
  void TBItem_EntrustShowFormClick();
  void Label_EntrustPanel_UpDownClick();
  void SetEntrustLabelVisible(bool visible);
  QLabel* Label_EntrustPanel_UpDown = nullptr;  // made with a docked order entry
  TEntrustPanelFold EntrustPanelFold;
  TChartDialogs* ChartDialogs() const { return chartDialogs_.get(); }
  // Places the module widgets of the page shown anew, after its modules were replaced.
  void RefreshPage();
  // The keyboard and the mouse wheel of the window (an application event filter), and the
  // keyboard wizard they open.
  THotKeys& HotKeys() { return *hotKeys_; }
  // The key-down handling of the window run for a key that a command stands for (上一品种 is
  // Page Up, 后退 is Esc): at once, on the page shown, whichever control has the keyboard,
  // as the key itself would be handled there. A virtual-key number, no modifier.
  void PerformKey(int virtualKey);
  // 上一品种 and 下一品种: Page Up and Page Down (vkPrior, vkNext) as pressed where the user
  // is. Where the hot keys leave them to the quote table that has the keyboard (a page
  // without charts), the table pages its rows with them.
  void InstrumentStepKey(int virtualKey);
  // The same once the command that asks for it has returned (a key posted to the window).
  void PostKey(int virtualKey);
  class Tfrmkeyboard* KeyboardWizard() const { return keyboard_; }
  // One module alone over the whole window (on), or back in its page (off)
  // (frm_main_popups.cpp).
  void ShowModuleFullScreen(QWidget* control, bool on);
  bool ModuleFullScreen() const { return fullScreenControl_ != nullptr; }
  // Page editing and the stored pages (frm_main_page_edit.cpp). 开始分割页面 / 退出分割状态
  // toggles the mode (the item named N34 follows it); while it is on, a right click on the
  // page opens PopupMenu1 on the panel there.
  TPageEditor& PageEditor() { return *pageEditor_; }
  void N34Click();
  // The right click at a point of the page host while editing: the menu's target is the
  // panel there; false (and no menu) when not editing or nothing is there.
  bool PageEditRightClick(QPoint hostPos, bool showMenu = true);
  QWidget* PageHostWidget() const;
  QMenu* PopupMenu1 = nullptr;
  // 删除页面: the page on screen, after the question; a reserved page is kept.
  void N183Click();
  // 剪切模块 / 粘贴模块: the active panel waits outside the page until it is pasted.
  void N117Click();
  void mnPasterClick();
  // 保存页面(专用模式): the dialog for the page on screen (shown window-modal).
  void TBItem_SavePage_SpecialClick();
  TForm_Page_SpecialCfg* Form_Page_SpecialCfg = nullptr;
  // The page on screen as a special page, then listed and shown.
  TSaveResult SaveSpecialPage(const std::string& name, bool bindIndicator, bool bindCode, bool bindPeriod);
  // 删除页面: removes a stored page (a built-in page on screen is kept).
  void DeletePage(const std::string& name);
  // Message boxes are shown modally unless a test turns them into records.
  bool QuietBoxes = false;
  std::vector<std::string> QuietBoxTexts;
  // The boxes of the page save and the page switch; null: Qt's.
  channel::IMessageBoxes* Boxes = nullptr;
  // The input box "请输入页面名称" of a save; null: Qt's.
  std::function<std::optional<std::string>()> AskPageName;

  // The pop-up menus of the page's modules (frm_main_popups.cpp). Outside page editing a
  // right click on a module opens the menu its layout names; false (no menu) when the
  // module there names none or the page is being edited.
  bool ModuleRightClick(QPoint hostPos, bool showMenu = true);
  // The module a pop-up menu names by its layout, at a point of the page host; null when
  // none is there.
  TPageModule* PopupModuleAt(QPoint hostPos) const;
  // A module menu by name; null for a name no module uses.
  QMenu* ModulePopup(const std::string& name) const;
  // The module the last module menu was opened on; null once it has left the page.
  TPageModule* PopupComponent() const;
  void SetPopupComponent(TPageModule* module) { popupComponent_ = module; }
  // A web-link item of "附加" (its Tag): the address with the current instrument's trade
  // code for "%c", opened when it is an http or https address.
  void N225Click(int tag);
  // PopupMenu3's 全屏/窗口: the module the menu was opened on alone over the window, or,
  // while a module is, back in its page.
  void N94Click();

  // Page export and import, favourites, paging, tab strips, lists and the detail boards
  // (frm_main_pages.cpp).
  // 页面导出 (tag 0) and 页面导入 (tag 1): the dialog, opened modally unless modal is off.
  void TBItem_PageOutClick(int tag, bool modal = true);
  TForm_PageIO* PageIODialog();
  // 收藏本页 and the favourite buttons; the bar's delete command; 页面收藏栏.
  void TBItem_SCClick(int favourite);  // -1: the add button, else the button's position
  void N_DelPageSCClick();
  void TBItem_PageSCSelClick();
  TPageFavourites& PageFavourites() { return favourites_; }
  void LoadPageFavourites();
  void SavePageFavourites();
  // 自动翻屏, its timer and 翻屏时间设置 (answer: the input box's text; nullopt asks).
  void TBItem_AutoPageClick();
  void Timer_AutoPageTimer();
  void TBItem_AutoPageTimeConfigClick(std::optional<std::string> answer = std::nullopt);
  // The page items and the five page buttons (toolTag -1 for a page item).
  void TabControl1Change(const std::string& caption, int toolTag = -1);
  // A tab strip's click, by its tab type.
  void TabSetClick(TLayoutModule& tabSet);
  // 行情选择: the stored lists by index, the ranking by name, and the block groups of
  // "BK_CFG" appended to the menu given (the first activation).
  void SelectStoredList(int32_t index);
  void BuildBlockMenu(QMenu* nmSelectCodes);
  void BlockItemClick(const TBlockMenuItem& item);
  // 隐藏详细报价面板: the label boards of every page hidden while checked.
  void TBItem_NoShowXXBJClick(bool checked);
  // The web block view over the page (Panel5); its address opens in the desktop's browser.
  QWidget* Panel5 = nullptr;
  std::function<void(const std::string& url)> OpenUrl;  // null: the desktop's opener
  QToolBar* TBToolWindow_PageSC = nullptr;
  QAction* TBItem_SC = nullptr;
  QMenu* PopupMenu_DelPageSC = nullptr;
  QAction* N_DelPageSC = nullptr;
  QAction* TBItem_AutoPage = nullptr;
  // The favourite whose pop-up menu was opened last (TBItem_SCSelect).
  std::optional<TPageFavourite> SelectedFavourite;

  // Components the models and tests reach by their names.
  QLabel* plStatus = nullptr;
  // Shown while the quote link is lost, beside plStatus.
  QLabel* plLinkLost = nullptr;
  QLabel* plDate = nullptr;
  QLabel* plTime = nullptr;  // the server minute, or the local time while TBItem_ShowSelfTime is checked
  QLabel* plLogo = nullptr;
  // The registered ticker, or a plain label when none is registered.
  QWidget* CoolScrollingText1 = nullptr;
  QProgressBar* Gauge1 = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer_AutoPage = nullptr;
  QMenu* mnPage = nullptr;
  QMenu* N197 = nullptr;  // 页面管理
  QAction* N64 = nullptr;  // 保存页面(公共模式)
  QMenu* TBSubmenuItem_SpecialPage = nullptr;  // 定制页面: pages past the tenth of the list
  QAction* acEsc = nullptr;  // 后退
  QToolBar* TBToolWindow_News = nullptr;
  QMenu* nmEntrust = nullptr;
  QMenu* mnWebLINK = nullptr;
  QMenu* N1 = nullptr;  // help
  QMenu* TBSubmenuItem_TNMenu = nullptr;
  QMenu* PopupMenu2 = nullptr;  // live quote list popup
  QMenu* popmnGraph = nullptr;  // chart popup
  // The commands of popmnGraph (chart_popup.h).
  TChartPopup& ChartPopup() { return *chartPopup_; }
  // 视图组合 rebuilt the page "K线", which is then not saved.
  bool ViewCombinationUsed = false;
  QMenu* PopHis = nullptr;      // intraday chart popup
  QMenu* TBSubmenuItem_KLineKind = nullptr;
  // The news bar: type box, "all news" button, search and filter.
  QComboBox* ComboBox_News = nullptr;
  QPushButton* Button_ShowAllNews = nullptr;
  QPushButton* Button_NewsFind = nullptr;
  QCheckBox* CheckBox_SelNewNews = nullptr;
  QLineEdit* Edit_NewsFind = nullptr;
  QLabel* Panel_DataByteShow = nullptr;
  QAction* N3 = nullptr;
  QAction* N121 = nullptr;
  QAction* N160 = nullptr;
  QAction* N168 = nullptr;
  QAction* N216 = nullptr;
  QAction* N_MaxEndTime = nullptr;
  QAction* TBItem_News = nullptr;
  QAction* TBItem_Entrust = nullptr;
  QAction* TBItem_EntrustShowForm = nullptr;
  QAction* TBItem1 = nullptr;
  QAction* TBItem_FormInfoSave = nullptr;
  QAction* TBItem_AutoPageTimeConfig = nullptr;
  QAction* TBItem_NewDataDownMode = nullptr;
  QAction* TBItem_VoicePrice = nullptr;
  QAction* TBItem_ShowSelfTime = nullptr;
  QAction* TBItem_Week17DataHC = nullptr;
  QAction* TBItem_DataByteShow = nullptr;
  QAction* TBItem_PageSCSel = nullptr;
  QAction* TBItem_QNVIP = nullptr;
  QAction* TBItem_QNVIPCONFIG = nullptr;
  QAction* TBItem_AutoChat = nullptr;
  QAction* TBItem_Chat = nullptr;

 private:
  // The instrument in focus on the page just shown (ShowPage).
  void ShowInstrumentOnPage();
  // The first quote list of the page just shown: the row the instrument keys step from,
  // and the keyboard.
  void QuoteTableTakesKeys();
  void FormCreate();
  void BuildMenus();
  QRect PageAreaRect() const;  // the page host's room for the page shown
  // The pages are hidden while something covers them (the fact sheet, a module shown full
  // screen), so that what stands over a page goes with it (a chart's cross-hair window);
  // the widget that had the keyboard gets it back when they show again.
  void FollowPageCover();
  void ApplyPageChrome(const TPageChrome& chrome);
  channel::IMessageBoxes& PageBoxes();
  // frm_main_keys.cpp
  void BuildHotKeys();
  TFocusKind FocusKind() const;
  // frm_main_popups.cpp
  void BuildModulePopups();
  void AddExtraCommands(QMenu* menu);
  void BuildPopupMenu3(QMenu& menu);
  // frm_main_page_edit.cpp
  void SetUpPageEditing();
  void PageEditModeChanged(bool editing);
  TSaveContext SaveContextNow() const;
  // frm_main_pages.cpp
  void SetUpPageTools();
  void ReleasePageTools();
  void WirePageMenus();
  void RebuildFavouriteBar();
  TBlockHandlers BlockHandlers();
  // frm_main_tickets.cpp
  TClickedInstrument ClickedInstrument(int32_t code) const;
  bool FirstEventOfClick(uint64_t stamp);
  void CarryOutTicket(const TTicketDecision& decision, const TClickedInstrument& instrument, bool fromGrid);
  QDockWidget* EntrustDock() const;
  void WireOrderEntry();

  struct TNotices;

  TMainSettings settings_;
  TPageSystem pages_;
  std::unique_ptr<TNotices> notices_;
  std::unique_ptr<TMainCommands> commands_;
  std::unique_ptr<TPacketDispatcher> dispatcher_;
  TProto20Handover proto20Handover_;
  TLayoutInstrumentModules modules_;
  TChartDataChannel chartData_;
  std::unique_ptr<TCurrentInstrument> instrument_;
  std::unique_ptr<TPageShow> pageShow_;
  TShowContext showContext_;
  TLayoutStore* store_ = nullptr;
  TPageLoader* loader_ = nullptr;
  std::vector<std::string> pageMenuNames_;
  TPageHost* host_ = nullptr;
  bool tickerRed_ = false;
  QString tickerText_;
  TStatusTicker ticker_;
  std::unique_ptr<TFactSheet> factSheet_;
  QPointer<QWidget> coveredFocus_;  // the page widget that had the keyboard when covered
  std::unique_ptr<TPriceAlertDialog> priceAlert_;
  QWidget* advertStrip_ = nullptr;  // owned by this window
  std::map<std::string, QWidget*> infoWindows_;  // owned by this window
  std::unique_ptr<TVoiceWidget> voiceWidget_;
  std::unique_ptr<TChartDialogs> chartDialogs_;
  std::unique_ptr<TDepthWindow> depth_;
  TOrderEntry* orderEntry_ = nullptr;
  bool orderTicketLive_ = false;
  uint64_t lastTicketClick_ = 0;
  QWidget* chatButton_ = nullptr;  // owned by this window, made at the first show
  std::unique_ptr<TNewsBar> newsBar_;
  std::unique_ptr<TRuntimeMenus> runtimeMenus_;
  std::unique_ptr<TChartPopup> chartPopup_;
  std::unique_ptr<TMainLinks> links_;
  TMainMenus* menus_ = nullptr;    // owned by this window
  std::unique_ptr<THotKeys> hotKeys_;
  // The status text's repaints, at most one a frame: a live stream names its last trade in
  // it at every batch.
  platform::TFramePacer* statusPacer_ = nullptr;
  class Tfrmkeyboard* keyboard_ = nullptr;  // owned by this window
  QObject* keyFilter_ = nullptr;           // owned by this window
  QWidget* fullScreenControl_ = nullptr;
  QWidget* fullScreenParent_ = nullptr;
  TPageModule* fullScreenModule_ = nullptr;
  bool fullScreenMenuShown_ = true;
  Qt::WindowStates fullScreenState_;
  std::unique_ptr<TPageEditor> pageEditor_;
  QObject* editClicks_ = nullptr;  // owned by this window; listens while editing
  QObject* popupClicks_ = nullptr;  // owned by this window; listens outside editing
  std::map<std::string, QMenu*> modulePopups_;  // owned by this window
  TPageModule* popupComponent_ = nullptr;
  TPageFavourites favourites_;
  std::vector<QAction*> favouriteItems_;  // the buttons of TBToolWindow_PageSC after TBItem_SC
  TForm_PageIO* pageIO_ = nullptr;        // owned by this window, made on first use
};

}  // namespace qerno::mainwin
