#include "pagemodules/ui/register_page_modules.h"

#include <memory>

#include "mainwin/menus/intraday_popup_menu.h"
#include "mainwin/menus/news_bar.h"
#include "mainwin/pages/page_layout_store.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/tab_set.h"
#include "pagemodules/ui/accept_list_view.h"
#include "pagemodules/ui/base_graph_view.h"
#include "pagemodules/ui/chart_dialogs.h"
#include "pagemodules/ui/label_graph_view.h"
#include "pagemodules/ui/news_list_module.h"
#include "pagemodules/ui/news_memo_module.h"
#include "pagemodules/ui/news_popups.h"
#include "pagemodules/ui/prices_stats_view.h"
#include "pagemodules/ui/splitter_view.h"
#include "pagemodules/ui/tab_set_module.h"

namespace qerno::pagemodules {

namespace {

template <class Model, class View>
void RegisterKind(int kind) {
  mainwin::RegisterLayoutModuleKind(kind, [](int, mainwin::TPageSystem& pages) -> std::unique_ptr<mainwin::TLayoutModule> {
    // The switches of "SiteInfo.ini" as they stand when the pages are built.
    ReadModuleSwitches();
    return std::make_unique<TWidgetModule<Model, View>>(&pages);
  });
}

}  // namespace

void RegisterPageModules() {
  // Each module kind registers itself here with mainwin::RegisterLayoutModuleKind.
  RegisterKind<TLabelGraph, TLabelGraphView>(mainwin::kKindLabelGraph);
  RegisterKind<TAcceptListGraph, TAcceptListView>(mainwin::kKindAcceptList);
  RegisterKind<TSimpleLabel, TSimpleLabelView>(mainwin::kKindSimpleLabel);
  RegisterKind<TPricesStats, TPricesStatsView>(mainwin::kKindPricesStats);
  mainwin::RegisterLayoutModuleKind(mainwin::kKindNewsList,
                                    [](int, mainwin::TPageSystem& pages) -> std::unique_ptr<mainwin::TLayoutModule> {
                                      ReadModuleSwitches();
                                      return std::make_unique<TNewsListModule>(pages);
                                    });
  mainwin::RegisterLayoutModuleKind(mainwin::kKindNewsMemo,
                                    [](int, mainwin::TPageSystem&) -> std::unique_ptr<mainwin::TLayoutModule> {
                                      ReadModuleSwitches();
                                      return std::make_unique<TNewsMemoModule>();
                                    });
  mainwin::RegisterLayoutModuleKind(mainwin::kKindTabSet,
                                    [](int, mainwin::TPageSystem&) -> std::unique_ptr<mainwin::TLayoutModule> {
                                      ReadModuleSwitches();
                                      return std::make_unique<TTabSetModule>();
                                    });
  mainwin::RegisterLayoutModuleKind(mainwin::kKindSplitter,
                                    [](int, mainwin::TPageSystem&) -> std::unique_ptr<mainwin::TLayoutModule> {
                                      return std::make_unique<TSplitterModule>();
                                    });
  // The news-type bar and the news tab sets belong to the main window's news filters;
  // every other tab click goes on to the handler set before.
  TMyTabSet::OnTabClick = [previous = TMyTabSet::OnTabClick](TMyTabSet& tabs) {
    if (!mainwin::NewsTabClick(tabs) && previous) previous(tabs);
  };
  // The chart dialogs the main window opens.
  RegisterChartDialogs();
  // The main window's pop-up menus of the news modules and of the intraday charts.
  RegisterNewsPopups();
  mainwin::RegisterIntradayPopup();
}

}  // namespace qerno::pagemodules
