#include "pagemodules/ui/chart_dialogs.h"

#include <QPointer>

#include <memory>

#include "mainwin/chart_module.h"
#include "mainwin/frm_main.h"
#include "mainwin/main_menus.h"
#include "mainwin/window_hooks.h"
#include "pagemodules/ui/form_much_market.h"
#include "pagemodules/ui/form_set_mpz.h"
#include "pagemodules/ui/frm_disp_property.h"
#include "pagemodules/ui/frm_kcolor.h"
#include "pagemodules/ui/frm_min_setup.h"
#include "platform/app_paths.h"
#include "quotechannel/store/chart_data.h"

namespace qerno::pagemodules {

namespace {

constexpr int32_t kAlignTop = 1;
constexpr int32_t kAlignClient = 5;
constexpr int32_t kDispIntradayPrice = 0;
constexpr int32_t kDispKLine = 3;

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
    channel::ComparisonMode = show;
    if (!show) {
      // Leaving the page ends a wait: its files would rebuild whatever page is shown then.
      if (comparison_ && comparison_->isVisible()) comparison_->reject();
      return;
    }
    if (!comparison_) {
      comparison_ = new TForm_MuchMarket_PageSYS(&main_);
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

void RegisterChartDialogs() {
  mainwin::RegisterMenuCommand(mainwin::kCmdColours, [](mainwin::TfrmMain& main) { return OpenKLineColors(main); });
  mainwin::RegisterMenuCommand(mainwin::kCmdPeriodSetup, [](mainwin::TfrmMain& main) {
    OpenPeriodSetup(&main);
    return true;
  });
  mainwin::RegisterChartDialogsFactory([](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TChartDialogs> {
    return std::make_unique<TMainChartDialogs>(main);
  });
}

void BuildComparisonPage(mainwin::TfrmMain& main, const TComparisonPlan& plan) {
  mainwin::TPageSystem& pages = main.Pages();
  mainwin::TMyPanel* page = pages.CurrentPage;
  if (!page || plan.Codes.empty()) return;
  page->Clear();
  const int count = static_cast<int>(std::min<size_t>(plan.Codes.size(), channel::kComparisonSeriesCount));
  const int pageHeight = main.centralWidget() ? main.centralWidget()->height() : 0;
  for (int i = 1; i <= count; ++i) {
    auto panel = std::make_unique<mainwin::TLayoutPanel>(pages);
    panel->Canfocusd = true;
    panel->Layout.Align = i == count ? kAlignClient : kAlignTop;
    panel->Layout.Height = pageHeight / count;
    panel->Layout.Hint = "MuchMarket";
    panel->Layout.Tag = i;
    auto chart = std::make_unique<mainwin::TChartModule>(&pages);
    chart->Layout.Align = kAlignClient;
    chart->Layout.Hint = "MuchMarket";
    chart->Layout.Tag = i;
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
      keys.SetBool("NumbHoriz", i == count);
      keys.SetInteger("DispType", kDispKLine);
      keys.SetInteger("periodType", plan.PeriodType);
      keys.SetInteger("PeriodLength", PagePeriodLength(plan.PeriodType, plan.N) * (plan.PeriodType == 5 ? 30 : 1));
      keys.SetString("ZBNAME", "K线");
      chart->Layout.PopupMenu = "popmnGraph";
    }
    panel->Add(std::move(chart));
    page->Add(std::move(panel));
  }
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
  if (!RunKColorDialog(dialog, platform::AppPath("SiteInfo.ini"))) return false;
  main.Pages().BroadcastPageCommand(nullptr, mainwin::pcReloadCode, mainwin::TQuoteUpdateItem{});
  return true;
}

bool OpenDisplayProperty(QWidget* parent, quotetable::TPricesGrid& grid) {
  TfrmDispProperty dialog(parent);
  return RunDispPropertyDialog(dialog, grid);
}

}  // namespace qerno::pagemodules
