#pragma once
// The chart of a page: a module built from a layout whose keys (DispType, MainPic,
// NumbHoriz, periodType, ZBNAME, MarketID, AcceptKeyBoard) drive a chart model, with the
// view the page host shows for it.
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "charts/easy_graph.h"
#include "charts/ui/easy_graph_view.h"
#include "mainwin/pages/module_widget.h"
#include "mainwin/pages/page_layout_store.h"

namespace qerno::mainwin {

struct TMainSettings;
class TChartModule;
// The view the charts take on pcZoomIn with field 3, prepared by 指定数量.
extern charts::TViewRect PresetViewRect;
// What a K-line chart's double click runs, per page system (the main window's
// 锁定座标); an empty handler removes it.
void SetKLineDoubleClick(TPageSystem& pages, std::function<void()> handler);
// The chart switches the main window's settings hold ("SiteInfo.ini" [System]).
void ApplyChartSettings(const TMainSettings& settings);

class TChartModule : public TLayoutModule, public TModuleWidget {
 public:
  // `pages`: where the chart's main-window commands go (null: nowhere).
  explicit TChartModule(TPageSystem* pages = nullptr);
  ~TChartModule() override;

  charts::TEasyGraph Graph;

  // Brings the chart in line with its layout keys: display type, period, indicator set
  // and instrument, recalculating what changed.
  void Sync();
  void PageCommand(int command, const TQuoteUpdateItem& item) override;
  int32_t ModuleCode() const override { return Graph.CodeIndex; }
  // Minute data of the page: intraday charts take the minutes, tick charts the trades.
  void LoadMinutesFromStream(std::string_view stream) override;

  // The view on screen, made on first use as a child of `parent`; it goes with the
  // module (or with its parent, whichever goes first).
  charts::TEasyGraphView& View(QWidget* parent);
  charts::TEasyGraphView* ExistingView() const { return view_.data(); }
  QWidget* ModuleWidget(QWidget* parent) override;
  // The first panel above the chart that takes the focus (panels that do not are passed)
  // becomes the active panel; nothing when the first other parent is no panel.
  void ActivateParentPanel();

  // Where the chart sends its main-window commands (cross-hair, code drops, volume
  // display); null: the main-window target of its pages.
  TMainCommandTarget* MainCommands = nullptr;

 private:
  // pcZoomIn / pcZoomOut of the keys: F 1 the chart's own step, 2 a tenth of the view,
  // 4 (in) the last 40 bars, other F (out) every bar.
  void KeyZoom(bool in, uint16_t field);
  // Sync's part that reads the layout keys: whether any of them changed what the chart
  // shows (its display, period, set, instrument or switches).
  bool SyncSettings();
  // pcBeforeQuote: a live item merges into the main K-line chart's last bar and marks the
  // chart stale when it moves what the chart shows.
  void LiveItem(const TQuoteUpdateItem& item);

  TPageSystem* pages_ = nullptr;
  QPointer<charts::TEasyGraphView> view_;
  int32_t syncedCode_ = -2;
  int32_t syncedDisp_ = -1;
  int32_t syncedPeriod_ = -1;
  int32_t syncedLength_ = -1;
  std::string syncedSet_;
  bool setLoaded_ = false;
  uint16_t staleMinute_ = 0xFFFF;  // the trading minute the chart was last marked stale at
};

}  // namespace qerno::mainwin
