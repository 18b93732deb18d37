#pragma once
// Windows of the quote table that the main window shows but does not link (that library
// links this one): the program registers how to make and drive them before the main window
// is made. With nothing registered the main window keeps its own plain stand-ins.
#include <QString>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quotechannel/store/quote_records.h"

class QMenu;
class QPrinter;
class QWidget;

namespace qerno::mainwin {

class TfrmMain;

// The status-bar ticker: the widget (owned by its Qt parent) and how the window drives it.
struct TStatusTicker {
  QWidget* Widget = nullptr;
  std::function<void(const QString& text)> SetText;
  std::function<void(bool red)> SetRed;
  std::function<void(bool active)> SetActive;
};
using TTickerFactory = std::function<TStatusTicker(QWidget* parent)>;
void RegisterTickerFactory(TTickerFactory factory);
const TTickerFactory& TickerFactory();

// The timer's grid export: the first quote grid of the current page to the spreadsheet
// file and, with "|" between cells, to `textFile`. false when the page has no quote grid.
using TGridExportHook = std::function<bool(TfrmMain& main, const std::filesystem::path& textFile)>;
void RegisterGridExportHook(TGridExportHook hook);
const TGridExportHook& GridExportHook();

// The fact-sheet panel, made once per main window as its child.
class TFactSheet {
 public:
  virtual ~TFactSheet() = default;
  virtual bool IsShown() const = 0;
  virtual void Hide() = 0;
  // Titled with the instrument's display name; loads the topics and shows the last one.
  virtual void ShowFor(int32_t codeIndex, const std::string& displayName) = 0;
  // The main window was resized while the panel is shown.
  virtual void Relayout() = 0;
};
using TFactSheetFactory = std::function<std::unique_ptr<TFactSheet>(TfrmMain& main)>;
void RegisterFactSheetFactory(TFactSheetFactory factory);
const TFactSheetFactory& FactSheetFactory();

// The price-alert dialog, made once per main window and shown modally on demand.
class TPriceAlertDialog {
 public:
  virtual ~TPriceAlertDialog() = default;
  // Shows the dialog for the instrument in focus (-1: none) and returns when it closes.
  virtual void ShowFor(int32_t codeIndex) = 0;
  // The list changed outside the dialog (an alert fired).
  virtual void RefreshAlertList() = 0;
  // "启用语音报警".
  virtual bool VoiceChecked() const = 0;
};
using TPriceAlertDialogFactory = std::function<std::unique_ptr<TPriceAlertDialog>(TfrmMain& main)>;
void RegisterPriceAlertDialogFactory(TPriceAlertDialogFactory factory);
const TPriceAlertDialogFactory& PriceAlertDialogFactory();

// The advert strip: a top-level child window of the main window, shown at the right end of
// the page "当日走势" unless its "Tag" property is -99.
using TAdvertStripFactory = std::function<QWidget*(TfrmMain& main)>;
void RegisterAdvertStripFactory(TAdvertStripFactory factory);
const TAdvertStripFactory& AdvertStripFactory();

// The floating voice read-out widget: shown and hidden by the tool item 语音报价, fed with
// every live item while shown.
class TVoiceWidget {
 public:
  virtual ~TVoiceWidget() = default;
  virtual QWidget* Widget() = 0;
  virtual void QueueQuoteText(const channel::TQuoteUpdateItem& item) = 0;
};
using TVoiceWidgetFactory = std::function<std::unique_ptr<TVoiceWidget>(TfrmMain& main)>;
void RegisterVoiceWidgetFactory(TVoiceWidgetFactory factory);
const TVoiceWidgetFactory& VoiceWidgetFactory();

// The floating chat button: shown once, when the main window is first shown, where the
// chat client exists and "Chat_XFC" is set; its double click runs the chat item.
using TChatButtonFactory = std::function<QWidget*(TfrmMain& main, std::function<void()> onDoubleClick)>;
void RegisterChatButtonFactory(TChatButtonFactory factory);
const TChatButtonFactory& ChatButtonFactory();

// The notice window (系统信息) and the banner of a running program download.
class TNoticeWindows {
 public:
  virtual ~TNoticeWindows() = default;
  // Shown without waiting; the links of the text open only when links is set.
  virtual void ShowNotify(const std::string& title, const std::string& text, bool links) = 0;
  virtual void ShowDownload() = 0;
  virtual void CloseDownload() = 0;
};
using TNoticeWindowsFactory = std::function<std::unique_ptr<TNoticeWindows>(TfrmMain& main)>;
void RegisterNoticeWindowsFactory(TNoticeWindowsFactory factory);
const TNoticeWindowsFactory& NoticeWindowsFactory();

// The depth window (深度行情) a label board's double click opens; live items refresh it.
class TDepthWindow {
 public:
  virtual ~TDepthWindow() = default;
  // Shown in front for the code; false, nothing shown, for a code outside the tables.
  virtual bool ShowDepth(int32_t code) = 0;
  virtual void AfterQuote(const channel::TQuoteUpdateItem& item) = 0;
};
using TDepthWindowFactory = std::function<std::unique_ptr<TDepthWindow>(TfrmMain& main)>;
void RegisterDepthWindowFactory(TDepthWindowFactory factory);
const TDepthWindowFactory& DepthWindowFactory();

// Windows the main window's menus open by name ("分类新闻", "新闻收藏夹"): made on first use
// as its children and shown, not modally.
using TInfoWindowFactory = std::function<QWidget*(TfrmMain& main)>;
void RegisterInfoWindow(const std::string& name, TInfoWindowFactory factory);
const TInfoWindowFactory* InfoWindowFactory(const std::string& name);

// The chart dialogs the main window opens, made once per main window by the subsystem
// that draws them.
class TChartDialogs {
 public:
  virtual ~TChartDialogs() = default;
  // TBItem1 "套利设置".
  virtual void ShowComposites() = 0;
  // The comparison set-up: shown on the page "品种对照", closed on any other.
  virtual void ComparisonWindow(bool show) = 0;
};
using TChartDialogsFactory = std::function<std::unique_ptr<TChartDialogs>(TfrmMain& main)>;
void RegisterChartDialogsFactory(TChartDialogsFactory factory);
const TChartDialogsFactory& ChartDialogsFactory();

// The pop-up menus of the page's modules, by the name their layout gives ("PopupMenu2",
// "popMnAdddisp", "PopupMenu3", "popmnGraph", "PopHis", "popmnNewsDir", "RxPopupMenu1",
// "PopMnStats"): the subsystem that draws the module fills its menu once, when the main
// window builds its menus. The main window puts the web-link items of "附加" after what
// the builder added to PopupMenu2, popmnGraph and PopHis; the module the menu was opened
// on is TfrmMain::PopupComponent().
using TModulePopupBuilder = std::function<void(TfrmMain& main, QMenu& menu)>;
void RegisterModulePopup(const std::string& name, TModulePopupBuilder build);
const TModulePopupBuilder* ModulePopupBuilder(const std::string& name);

// 打印 of the analysis menu on a news page: the first news text of the page whose print
// dialog (confirm) is accepted is printed; a cancelled dialog moves on to the next text.
using TNewsPrintHook =
    std::function<void(TfrmMain& main, const std::function<bool(QPrinter& printer)>& confirm)>;
void RegisterNewsPrintHook(TNewsPrintHook hook);
const TNewsPrintHook& NewsPrintHook();

}  // namespace qerno::mainwin
