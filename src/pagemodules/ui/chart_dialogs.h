#pragma once
// The chart dialogs in the main window: 套利设置 behind TBItem1 and the comparison set-up
// on the page "品种对照", registered with the main window before it is made; and the
// commands that open the period list, the chart colours and the display properties for
// the menus that will carry them.
#include <filesystem>

#include "pagemodules/comparison_setup.h"

class QWidget;

namespace qerno::mainwin {
class TfrmMain;
}

namespace qerno::quotetable {
class TPricesGrid;
}

namespace qerno::pagemodules {

void RegisterChartDialogs();

// BuildPage: the current page becomes one chart per compared instrument, top to bottom,
// each standing for its slot of the comparison tables, and is told that files arrived.
void BuildComparisonPage(mainwin::TfrmMain& main, const TComparisonPlan& plan);

// 周期设置 (periodsetupClick), modal.
void OpenPeriodSetup(QWidget* parent);
// The main window's drawing switch: the line-drawing window on the current page's first
// chart, shown while the tool-bar item 画线 is checked; false when the page has no chart.
bool SwitchDrawLineWindow(mainwin::TfrmMain& main);
// 颜色管理 (k8Click): on OK the colours are stored in "SiteInfo.ini" and every chart of the
// page reloads. true on OK.
bool OpenKLineColors(mainwin::TfrmMain& main);
// The chart pop-up menu's 技术参数修改 and 调整属性 on the chart it was opened on: the
// parameter dialog (a chart of one to three indicator lines) and the line dialog with the
// page's other K-line charts on further tabs. false when nothing was shown.
bool OpenChartParams(mainwin::TfrmMain& main);
bool OpenChartProperties(mainwin::TfrmMain& main);
// 显示属性 (N18Click) over a quote table; true when its settings were stored.
bool OpenDisplayProperty(QWidget* parent, quotetable::TPricesGrid& grid);

}  // namespace qerno::pagemodules
