#pragma once
// PopHis, the pop-up menu of the intraday charts, as the main window shows it: the items,
// what the menu offers before it opens, and the commands on the chart it was opened on.
#include <QDate>
#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace qerno::mainwin {

class TChartModule;
class TfrmMain;

class TIntradayPopupMenu : public QObject {
  Q_OBJECT

 public:
  TIntradayPopupMenu(TfrmMain& main, QMenu& menu);

  // PopHisPopup: enables, shows and checks the items for the state the menu opens in.
  void PopHisPopup();
  // 昨天走势 (1), 指定日期走势 (2), 今天走势 (3).
  void N59Click(int tag);
  // 刷新数据.
  void N54Click();
  // 均价线 (1), 买价线 (2), 卖价线 (3): the line follows the item's check.
  void N161Click(int tag);
  // 标准时间模式: the item's check becomes the setting.
  void N_MaxEndTimeClick();
  // 最新价闪电图 (0), 买价闪电图 (1), 卖价闪电图 (2).
  void TickPriceClick(int kind);

  // The date of 指定日期走势; null: the main window's date picker.
  std::function<std::optional<QDate>()> AskDate;

  QAction* N63 = nullptr;
  QMenu* N56 = nullptr;
  QAction* N59 = nullptr;
  QAction* N77 = nullptr;
  QAction* N78 = nullptr;
  QAction* N54 = nullptr;
  QAction* N161 = nullptr;
  QAction* N162 = nullptr;
  QAction* N163 = nullptr;
  QAction* N_TickPrice_New = nullptr;
  QAction* N_TickPrice_Buy = nullptr;
  QAction* N_TickPrice_Sell = nullptr;

 private:
  // The chart the menu was opened on; null when it was opened on none or it is gone.
  TChartModule* Chart() const;
  QAction* LineItem(int tag) const;

  TfrmMain& main_;
};

// Fills PopHis of every main window made afterwards.
void RegisterIntradayPopup();

}  // namespace qerno::mainwin
