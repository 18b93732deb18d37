#include "mainwin/chart_module.h"

#include <exception>

#include "charts/chart_switches.h"
#include "charts/intraday_lines.h"
#include "charts/live_merge.h"
#include "charts/picture_names.h"
#include "charts/ui/easy_graph_view.h"
#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

namespace {
// The set a K-line chart shows when its page names none.
constexpr char kDefaultKLineSet[] = "K线";
}  // namespace

void ApplyChartSettings(const TMainSettings& settings) {
  charts::KLineKind = static_cast<int16_t>(settings.KLineKind);
  charts::Week17DataHC = settings.Week17DataHC;
  charts::UpDownDecAVPrice = settings.UpDownDecAVPrice;
  charts::AVPriceMathMod_TN = settings.AVPriceMathMod_TN;
  charts::MaxEndTime = settings.MaxEndTime;
}

TChartModule::TChartModule(TPageSystem* pages) : TLayoutModule(kKindEasyGraph), pages_(pages) {
  // Intraday charts compute their lines from the minute table at every recalculation: a
  // chart of the comparison view from the table of the instrument it stands for.
  Graph.OnIntradayLines = [this] {
    if (channel::ComparisonMode && charts::CalcComparisonIntradayLines(Graph, Graph.Tag)) return;
    charts::CalcIntradayLines(Graph);
  };
  // Every K-line calculation reads the chart's drawn lines back from their file.
  Graph.OnReloadDrawnLines = [this] { Graph.LoadDrawnLines(); };
  Graph.OnActivateParentPanel = [this] { ActivateParentPanel(); };
  Graph.OnMainCommand = [this](int command, const TQuoteUpdateItem* item) {
    TMainCommandTarget* target = MainCommands ? MainCommands : (pages_ ? pages_->MainCommandTarget() : nullptr);
    if (!target) return;
    auto* commands = dynamic_cast<TMainCommands*>(target);
    if (command == mcCodeChange || !item || !commands) {
      target->SendMainCommand(command, item ? item->CodeIndex : 0);
    } else {
      commands->SendItem(command, *item);
    }
  };
}

TChartModule::~TChartModule() { delete view_.data(); }

void TChartModule::ActivateParentPanel() {
  TMyPanel* panel = Parent;
  while (panel && panel->Kind() == kKindPanel && !panel->Canfocusd) panel = panel->Parent;
  if (panel && panel->Kind() == kKindPanel) panel->SetActive(true);
}

QWidget* TChartModule::ModuleWidget(QWidget* parent) { return &View(parent); }

charts::TEasyGraphView& TChartModule::View(QWidget* parent) {
  if (!view_) {
    view_ = new charts::TEasyGraphView(Graph, parent);
    Sync();
  }
  return *view_;
}

void TChartModule::Sync() {
  charts::SiteNewMode = channel::NewMode;
  const TLayoutValues& v = Layout.Settings;
  const int32_t disp = v.ReadInteger("DispType", 0);
  const int32_t period = v.ReadInteger("periodType", 0);
  const int32_t length = v.ReadInteger("PeriodLength", 0);
  const int32_t code = v.ReadInteger("MarketID", -1);
  std::string set = v.ReadString("ZBNAME", "");
  Graph.MainPic = v.ReadBool("MainPic", false) ? 1 : 0;
  Graph.NumbHoriz = v.ReadBool("NumbHoriz", false);
  Graph.AcceptKeyBoard = v.ReadBool("AcceptKeyBoard", true) ? 1 : 0;
  Graph.LayoutFolder = Layout.PageFolder;
  // Keys outside their ranges leave the chart as it was.
  if (disp != syncedDisp_ && Graph.SetDispType(disp)) syncedDisp_ = disp;
  if (period != syncedPeriod_ && period >= 0 && period <= 7) {
    Graph.PeriodType = static_cast<uint8_t>(period);
    syncedPeriod_ = period;
  }
  if (length != syncedLength_) {
    Graph.PeriodN = length > 0 ? (period == 5 ? std::max(1, length / 30) : length) : 1;
    syncedLength_ = length;
  }
  if (set.empty() && Graph.DispType == charts::kDispKLine) set = kDefaultKLineSet;
  try {
    if (!setLoaded_ || set != syncedSet_) {
      Graph.CodeIndex = channel::IsValidCodeIndex(code) ? code : Graph.CodeIndex;
      Graph.LoadIndicatorSet(set);
      syncedSet_ = set;
      setLoaded_ = true;
    }
    if (code != syncedCode_) {
      syncedCode_ = code;
      Graph.SetCodeIndex(code);
    }
  } catch (const std::exception&) {
    // A set whose formula does not parse: the chart keeps the lines it had.
  }
  Graph.NeedsRender = 1;
  if (Graph.OnRepaint) Graph.OnRepaint();
}

void TChartModule::LoadMinutesFromStream(std::string_view stream) {
  TLayoutModule::LoadMinutesFromStream(stream);
  if (Graph.DispType == charts::kDispTicks || (charts::TickChartMode && Graph.DispType <= charts::kDispIntradayOpenInterest)) {
    charts::LoadTicksFromStream(Graph, stream);
  } else if (Graph.DispType <= charts::kDispIntradayOpenInterest && channel::TradeTrendMode) {
    charts::LoadSessionMinutesFromStream(Graph, stream);
  } else if (Graph.DispType <= charts::kDispIntradayOpenInterest) {
    charts::LoadIntradayFromStream(Graph, stream);
  }
}

void TChartModule::PageCommand(int command, const TQuoteUpdateItem& item) {
  TLayoutModule::PageCommand(command, item);
  const uint16_t field = item.FieldId;
  try {
    switch (command) {
      case pcZoomIn:
        if (field == 1) Graph.ZoomIn();
        break;
      case pcZoomOut:
        if (field == 1) Graph.ZoomOut();
        break;
      case pcSavePicture:
        if (view_) {
          const auto file = charts::ChartPicturePath(Graph.CodeIndex, Graph.DispType);
          if (!file.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            view_->SaveToJpegFile(file);
          }
        }
        break;
      case pcReloadCode:
      case pcRepaint:
      case pcRefreshKind:
      case pcFileArrived:
        Sync();
        Graph.DataChanged = 0;
        Graph.Recalculate(Graph.DispType);
        Graph.NeedsRender = 1;
        if (Graph.OnRepaint) Graph.OnRepaint();
        break;
      case pcBeforeQuote:
        if (field == charts::kVolumeField || Graph.PeriodType == 0) charts::ApplyQuoteToLastBar(Graph, item);
        break;
      case pcCursorBack:
      case pcCursorForward:
        // The arrow keys of the page move the cross-hair bar by bar.
        Graph.MoveCrossHair(0, 0, command == pcCursorBack ? -1 : 1);
        break;
      case pcMoveCursor:
        // The cross-hair of another chart of the page: the same mouse column here.
        if (charts::CrosshairOn) Graph.MoveCrossHair(item.Value, 1, 0);
        break;
      case pcRepaintSeries:
        Graph.RepaintSeries();
        break;
      case pcCodeChange:
        // The instrument in focus changed: the chart shows it, and its layout keeps it
        // for the page's data requests and the next save.
        if (channel::IsValidCodeIndex(item.CodeIndex)) Layout.Settings.SetInteger("MarketID", item.CodeIndex);
        Sync();
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // A formula the parser refuses: the chart keeps its last lines.
  }
}

}  // namespace qerno::mainwin
