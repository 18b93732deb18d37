/*
 * Attaches the chart dialogs to the main window through menu commands and a factory, both
 * registered by one call. The factory's object keeps its two dialogs from first use on, while most
 * others live on the stack for a single exec. The comparison takes the longest path: the page
 * switch opens its dialog without blocking, the dialog later hands over a plan, and the current
 * page is rebuilt from that plan and told that files arrived. The drawing window is made once,
 * found again by its object name, and kept in step with its tool-bar item and the drawing flags.
 */
#include "pagemodules/ui/chart_dialogs.h"

#include <QAction>
#include <QEvent>
#include <QPointer>

#include <memory>

#include "charts/chart_switches.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/chart_operations.h"
#include "mainwin/current_instrument.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/window_hooks.h"
#include "pagemodules/ui/form_much_market.h"
#include "pagemodules/ui/form_set_mpz.h"
#include "pagemodules/ui/frm_disp_property.h"
#include "pagemodules/ui/frm_draw_line.h"
#include "pagemodules/ui/frm_kcolor.h"
#include "pagemodules/ui/frm_lines.h"
#include "pagemodules/ui/frm_param.h"
#include "pagemodules/ui/frm_min_setup.h"
#include "platform/app_paths.h"
#include "quotechannel/store/chart_data.h"
#include "quotetable/ui/quote_popups.h"

namespace qerno::pagemodules {

namespace {

constexpr int32_t kAlignTop = 1;
constexpr int32_t kAlignClient = 5;
constexpr int32_t kDispIntradayPrice = 0;
constexpr int32_t kDispKLine = 3;

// Makes each dialog on first use and keeps it for later openings. The dialogs are children of the
// main window as well, so either side may go first: the QPointers turn null when the window
// deletes them, and the deletes in the destructor then do nothing.
class TMainChartDialogs : public mainwin::TChartDialogs {
 public:
  explicit TMainChartDialogs(mainwin::TfrmMain& main) : main_(main) {}
  ~TMainChartDialogs() override {
    delete composites_.data();
    delete comparison_.data();
  }

  void ShowComposites() override {
    if (!composites_) composites_ = new TForm_SetMPZ(&main_);
    composites_->Open();
    composites_->exec();
  }

  void ComparisonWindow(bool show) override {
    // The mode follows the page in both directions, so it is set before the branch that only hides
    // the dialog.
    channel::ComparisonMode = show;
    // reject() runs the dialog's done(), which cancels the model's wait and stops its timer.
    if (!show) {
      // Leaving the page ends a wait: its files would rebuild whatever page is shown then.
      if (comparison_ && comparison_->isVisible()) comparison_->reject();
      return;
    }
    if (!comparison_) {
      comparison_ = new TForm_MuchMarket_PageSYS(&main_);
      // Set once, when the dialog is made. Capturing this is sound because the destructor deletes
      // the dialog, so the callback does not outlive the object.
      comparison_->OnPrepared = [this](const TComparisonPlan& plan) { BuildComparisonPage(main_, plan); };
    }
    // Modal over the main window without a loop of its own: the page switch that shows
    // it returns at once.
    comparison_->open();
  }

 private:
  mainwin::TfrmMain& main_;
  QPointer<TForm_SetMPZ> composites_;
  QPointer<TForm_MuchMarket_PageSYS> comparison_;
};

}  // namespace

namespace {

// The first chart of the page shown, depth first; null when it has none.
mainwin::TChartModule* FirstChart(mainwin::TfrmMain& main) {
  mainwin::TChartModule* first = nullptr;
  if (mainwin::TMyPanel* page = main.Pages().CurrentPage) {
    // The walk has no early exit: once a chart is found, the test on first skips the rest. A
    // module of another kind casts to null, and the search simply goes on.
    mainwin::ForEachVisibleModule(*page, [&](mainwin::TPageModule& module) {
      if (!first) first = dynamic_cast<mainwin::TChartModule*>(&module);
    });
  }
  return first;
}

// The window's close switches drawing off in the main window too.
class TDrawLineCloseWatch : public QObject {
 public:
  TDrawLineCloseWatch(mainwin::TfrmMain& main, QObject* parent) : QObject(parent), main_(main) {}
  // Only a real close event counts here; hide(), as used by the tool-bar switch, sends none. The
  // event is passed on afterwards, so the window still handles its own close.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      if (QAction* button = main_.Menus().Item("TBItem_DrawLine")) button->setChecked(false);
      main_.Instrument().DrawMode = false;
      charts::DrawingMode = false;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  mainwin::TfrmMain& main_;
};

}  // namespace

bool SwitchDrawLineWindow(mainwin::TfrmMain& main) {
  mainwin::TChartModule* chart = FirstChart(main);
  // Checked before the window is looked up or made, so a page without a chart leaves the drawing
  // state untouched.
  if (!chart) return false;
  auto* window = main.findChild<TfrmDrawLine*>("TBToolWindow_DrawLine");
  if (!window) {
    window = new TfrmDrawLine(&main);
    window->setObjectName("TBToolWindow_DrawLine");
    window->setWindowTitle("画图");
    // The watch is a child of the window it filters and is deleted with it.
    window->installEventFilter(new TDrawLineCloseWatch(main, window));
    // The drawing tool reports back here: an arrived file goes on to the page's modules, and a
    // release of the tools takes the button and DrawMode back. A file command without an item is
    // ignored.
    window->Tool().OnMainCommand = [&main](int command, const channel::TQuoteUpdateItem* item) {
      if (command == charts::kCmdFileArrived && item) {
        main.Pages().BroadcastPageCommand(nullptr, mainwin::pcFileArrived, *item);
      } else if (command == charts::kCmdReleaseDrawTools) {
        if (QAction* button = main.Menus().Item("TBItem_DrawLine")) button->setChecked(false);
        main.Instrument().DrawMode = false;
      }
    };
  }
  // A missing tool-bar item counts as off, so the window is then hidden.
  QAction* button = main.Menus().Item("TBItem_DrawLine");
  const bool on = button && button->isChecked();
  // The tool learns of the switch before the window is shown or hidden, and gets the first chart's
  // graph in both cases.
  window->Tool().SwitchDrawing(on, &chart->Graph);
  if (on) {
    window->show();
  } else {
    // Hidden, not closed: the close asks about the lines, a switch-off only saves them.
    window->hide();
  }
  return true;
}

// The lambdas capture nothing and receive the main window as an argument, which is why they can be
// registered before that window exists.
void RegisterChartDialogs() {
  quotetable::RegisterDisplayPropertyOpener(OpenDisplayProperty);
  mainwin::RegisterMenuCommand(mainwin::kCmdColours, [](mainwin::TfrmMain& main) { return OpenKLineColors(main); });
  mainwin::RegisterMenuCommand(mainwin::kCmdPeriodSetup, [](mainwin::TfrmMain& main) {
    OpenPeriodSetup(&main);
    return true;
  });
  mainwin::RegisterMenuCommand(mainwin::kCmdDrawLine, [](mainwin::TfrmMain& main) { return SwitchDrawLineWindow(main); });
  mainwin::RegisterMenuCommand(mainwin::kCmdChartParams, [](mainwin::TfrmMain& main) { return OpenChartParams(main); });
  mainwin::RegisterMenuCommand(mainwin::kCmdChartProperties,
                               [](mainwin::TfrmMain& main) { return OpenChartProperties(main); });
  // Each call makes a new object bound to the window it is given; the caller owns it.
  mainwin::RegisterChartDialogsFactory([](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TChartDialogs> {
    return std::make_unique<TMainChartDialogs>(main);
  });
}

void BuildComparisonPage(mainwin::TfrmMain& main, const TComparisonPlan& plan) {
  mainwin::TPageSystem& pages = main.Pages();
  mainwin::TMyPanel* page = pages.CurrentPage;
  // An empty plan returns before Clear(), so the page shown stays as it is.
  if (!page || plan.Codes.empty()) return;
  page->Clear();
  const int count = static_cast<int>(std::min<size_t>(plan.Codes.size(), channel::kComparisonSeriesCount));
  const int pageHeight = main.centralWidget() ? main.centralWidget()->height() : 0;
  for (int i = 1; i <= count; ++i) {
    auto panel = std::make_unique<mainwin::TLayoutPanel>(pages);
    panel->Canfocusd = true;
    panel->Layout.Align = i == count ? kAlignClient : kAlignTop;
    // Integer division: 601 pixels for three charts give 200 each. The last panel is
    // client-aligned instead of top-aligned, so the odd pixel need not be shared out.
    panel->Layout.Height = pageHeight / count;
    panel->Layout.Hint = "MuchMarket";
    panel->Layout.Tag = i;
    auto chart = std::make_unique<mainwin::TChartModule>(&pages);
    chart->Layout.Align = kAlignClient;
    chart->Layout.Hint = "MuchMarket";
    chart->Layout.Tag = i;
    // Tags count from 1 while Codes counts from 0: the chart with tag 1 shows Codes[0]. Panel,
    // module and graph all carry the same tag.
    chart->Graph.Tag = i;
    mainwin::TLayoutValues& keys = chart->Layout.Settings;
    keys.SetBool("MainPic", true);
    keys.SetBool("AcceptKeyBoard", true);
    keys.SetInteger("MarketID", plan.Codes[static_cast<size_t>(i - 1)]);
    if (plan.Trend) {
      keys.SetBool("NumbHoriz", true);
      keys.SetInteger("DispType", kDispIntradayPrice);
      chart->Layout.PopupMenu = "PopHis";
    } else {
      // Among stacked K-line charts only the bottom one gets NumbHoriz; in the intraday case each
      // chart does.
      keys.SetBool("NumbHoriz", i == count);
      keys.SetInteger("DispType", kDispKLine);
      keys.SetInteger("periodType", plan.PeriodType);
      // Type 5 stores thirty times the length: where PagePeriodLength gives 2, the chart gets 60,
      // while any other type would keep 2.
      keys.SetInteger("PeriodLength", PagePeriodLength(plan.PeriodType, plan.N) * (plan.PeriodType == 5 ? 30 : 1));
      keys.SetString("ZBNAME", "K线");
      chart->Layout.PopupMenu = "popmnGraph";
    }
    // The settings must be complete by now, since ownership moves to the panel here and the local
    // pointer is empty afterwards.
    panel->Add(std::move(chart));
    page->Add(std::move(panel));
  }
  // The dispatcher gets the mode and the codes before the refresh and the broadcast, so whatever
  // those two set off already finds the new plan.
  main.Dispatcher().ComparisonIntraday = plan.Trend;
  main.Dispatcher().ComparisonCodes = plan.Codes;
  main.RefreshPage();
  pages.BroadcastPageCommand(nullptr, mainwin::pcFileArrived, mainwin::TQuoteUpdateItem{});
}

void OpenPeriodSetup(QWidget* parent) {
  TfrmMinSetup dialog(parent);
  dialog.Open();
  dialog.exec();
}

bool OpenKLineColors(mainwin::TfrmMain& main) {
  TfrmKColor dialog(&main);
  // A cancelled dialog returns here, so the charts reload only after new colours were accepted.
  if (!RunKColorDialog(dialog, platform::AppPath("SiteInfo.ini"))) return false;
  main.Pages().BroadcastPageCommand(nullptr, mainwin::pcReloadCode, mainwin::TQuoteUpdateItem{});
  return true;
}

bool OpenChartParams(mainwin::TfrmMain& main) {
  // The cast gives null both when no component opened the menu and when it was not a chart, so one
  // test covers the two cases.
  auto* chart = dynamic_cast<mainwin::TChartModule*>(main.PopupComponent());
  if (!chart) return false;
  TfrmParam dialog(&main);
  // Open may refuse the graph; the dialog is then never run and the caller is told that nothing
  // was shown.
  if (!dialog.Open(chart->Graph)) return false;
  dialog.exec();
  return true;
}

bool OpenChartProperties(mainwin::TfrmMain& main) {
  auto* chart = dynamic_cast<mainwin::TChartModule*>(main.PopupComponent());
  if (!chart) return false;
  std::vector<mainwin::TChartModule*> linked;
  // Without a current page the list stays empty and the dialog opens on the one chart alone.
  if (main.Pages().CurrentPage) mainwin::CollectLinkedKLineCharts(*main.Pages().CurrentPage, chart, linked);
  std::vector<charts::TEasyGraph*> others;
  // The list holds the chart itself first.
  for (mainwin::TChartModule* other : linked) {
    // The +1 counts the chart itself towards the limit: a limit of 4 would let three entries into
    // others.
    if (others.size() + 1 >= mainwin::kLinkedChartLimit) break;
    others.push_back(&other->Graph);
  }
  TfrmLines dialog(&main);
  dialog.Open(chart->Graph, others);
  dialog.exec();
  return true;
}

bool OpenDisplayProperty(QWidget* parent, quotetable::TPricesGrid& grid) {
  TfrmDispProperty dialog(parent);
  return RunDispPropertyDialog(dialog, grid);
}

}  // namespace qerno::pagemodules
