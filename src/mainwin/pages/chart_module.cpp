#include "mainwin/pages/chart_module.h"

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

#include "charts/chart_switches.h"
#include "charts/intraday_lines.h"
#include "charts/live_merge.h"
#include "charts/picture_names.h"
#include "charts/ui/easy_graph_view.h"
#include "mainwin/chart_operations.h"
#include "mainwin/keys/hot_keys.h"
#include "mainwin/menus/runtime_menus.h"
#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::mainwin {

namespace {
// The set a K-line chart shows when its page names none.
constexpr char kDefaultKLineSet[] = "K线";

std::map<const TPageSystem*, std::function<void()>>& DoubleClicks() {
  static std::map<const TPageSystem*, std::function<void()>> handlers;
  return handlers;
}
}  // namespace

charts::TViewRect PresetViewRect;

void SetKLineDoubleClick(TPageSystem& pages, std::function<void()> handler) {
  if (handler) {
    DoubleClicks()[&pages] = std::move(handler);
  } else {
    DoubleClicks().erase(&pages);
  }
}

void ApplyChartSettings(const TMainSettings& settings) {
  charts::KLineKind = static_cast<int16_t>(settings.KLineKind);
  charts::Week17DataHC = settings.Week17DataHC;
  charts::UpDownDecAVPrice = settings.UpDownDecAVPrice;
  charts::AVPriceMathMod_TN = settings.AVPriceMathMod_TN;
  charts::MaxEndTime = settings.MaxEndTime;
  // A blank name would make every chart without a set one of these: the default stays.
  charts::FundReturnSetName = channel::TrimText(settings.ZJSYL_ZBName).empty() ? charts::kFundReturnSet
                                                                              : settings.ZJSYL_ZBName;
  charts::FundRiskSetName = channel::TrimText(settings.ZGZJFXL_Name).empty() ? charts::kFundRiskSet
                                                                             : settings.ZGZJFXL_Name;
}

TChartModule::TChartModule(TPageSystem* pages) : TLayoutModule(kKindEasyGraph), pages_(pages) {
  // Intraday charts compute their lines from the minute table at every recalculation: a
  // chart of the comparison view from the table of the instrument it stands for.
  Graph.OnIntradayLines = [this] {
    if (channel::ComparisonMode && charts::CalcComparisonIntradayLines(Graph, Graph.Tag)) return;
    // The tick chart's lines are the trades handed to the page, not the minute table: a
    // recalculation from that (every reply announces itself with one) would empty it. The
    // site's 20-byte trades were kept for it; the new mode's ticks are drawn as they come.
    if (charts::TickChartMode) {
      if (!channel::NewMode) charts::CalcTradeTrendLines(Graph, channel::MinuteDataStream);
      return;
    }
    charts::CalcIntradayLines(Graph);
  };
  // Every K-line calculation reads the chart's drawn lines back from their file.
  Graph.OnReloadDrawnLines = [this] { Graph.LoadDrawnLines(); };
  Graph.OnActivateParentPanel = [this] { ActivateParentPanel(); };
  // A chart that takes an instrument makes it the one in focus: the page's data requests
  // and the replies they bring are for the instrument the charts show.
  Graph.OnCodeIndex = [](int32_t code) { channel::CurrentCodeIndex = code; };
  // While the cross-hair is shown the other charts of the page follow the mouse.
  Graph.OnMouseMove = [this](int32_t x, int32_t y) {
    if (pages_) GraphMouseMove(*pages_, *this, x, y);
  };
  // Drawn lines that could not be saved are told in the main window's message box, as
  // the other lists whose file is kept because it could not be read are.
  Graph.OnDrawnLinesNotSaved = [this](const std::string& text) {
    TMainCommandTarget* target = MainCommands ? MainCommands : (pages_ ? pages_->MainCommandTarget() : nullptr);
    if (target) target->ShowError(text, "错误");
  };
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
    view_->OnDblClick = [this] {
      if (Graph.DispType != charts::kDispKLine || !pages_) return;
      const auto found = DoubleClicks().find(pages_);
      // A copy: the handler may replace itself.
      if (found != DoubleClicks().end()) std::function<void()>(found->second)();
    };
    Sync();
  }
  return *view_;
}

void TChartModule::Sync() {
  SyncSettings();
  Graph.NeedsRender = 1;
  if (Graph.OnRepaint) Graph.OnRepaint();
}

bool TChartModule::SyncSettings() {
  const auto state = [this] {
    return std::make_tuple(Graph.MainPic, Graph.NumbHoriz, Graph.AcceptKeyBoard, Graph.LayoutFolder, syncedDisp_,
                           syncedPeriod_, syncedLength_, syncedSet_, setLoaded_, syncedCode_, Graph.CodeIndex);
  };
  const auto before = state();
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
  // The page keeps its own indicator sets beside its module files, below "模块" of the
  // program folder; the layout names that folder by its section path.
  Graph.LayoutFolder = Layout.PageFolder.empty()
                           ? std::filesystem::path()
                           : platform::AppPath(std::string(kLayoutFolderName) + "\\" + Layout.PageFolder);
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
  return state() != before;
}

void TChartModule::LoadMinutesFromStream(std::string_view stream) {
  const bool intraday = Graph.DispType <= charts::kDispIntradayOpenInterest;
  if (charts::TickChartMode && (intraday || Graph.DispType == charts::kDispTicks)) {
    // The tick chart: the new mode's sites send 22-byte ticks, the others their 20-byte
    // trades, drawn one by one.
    if (channel::NewMode) {
      charts::LoadTicksFromStream(Graph, stream);
    } else {
      charts::LoadSessionMinutesFromStream(Graph, stream);
    }
  } else if (Graph.DispType == charts::kDispTicks) {
    charts::LoadTicksFromStream(Graph, stream);
  } else if (Graph.DispType <= charts::kDispIntradayOpenInterest && channel::TradeTrendMode) {
    charts::LoadSessionMinutesFromStream(Graph, stream);
  } else if (Graph.DispType <= charts::kDispIntradayOpenInterest) {
    charts::LoadIntradayFromStream(Graph, stream);
  }
}

void TChartModule::PageCommand(int command, const TQuoteUpdateItem& item) {
  if (OnCommand) OnCommand(*this, command, item);
  const uint16_t field = item.FieldId;
  try {
    switch (command) {
      case pcZoomIn:
      case pcZoomOut:
        KeyZoom(command == pcZoomIn, field);
        break;
      case pcLoadIndicatorSet:
      case pcLoadMainIndicatorSet: {
        // The K-line charts that ask for data (the main ones for command 33) take a set of
        // the program's list; an index past the list loads nothing.
        const bool wanted = Graph.KLineMode == 1 && (command == pcLoadIndicatorSet ? Graph.NumbHoriz : Graph.MainPic != 0);
        if (wanted && field < IndicatorSetFiles.size()) {
          const std::string set = IndicatorSetFiles[field];
          Layout.Settings.SetString("ZBNAME", set);
          Sync();
        }
        break;
      }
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
      case pcRepaint:
        // The quotes moved (a list of whole quotes came, every few hundred milliseconds on
        // a busy site): a chart on screen whose layout stayed follows them as it follows a
        // trade, at its next frame, rendering only what they changed.
        if (view_ && !SyncSettings()) {
          Graph.MarkStale();
          break;
        }
        [[fallthrough]];
      case pcReloadCode:
      case pcRefreshKind:
      case pcFileArrived:
        Sync();
        Graph.DataChanged = 0;
        Graph.Recalculate(Graph.DispType);
        Graph.NeedsRender = 1;
        if (Graph.OnRepaint) Graph.OnRepaint();
        break;
      case pcBeforeQuote:
        LiveItem(item);
        break;
      case pcCursorBack:
      case pcCursorForward:
        // The arrow keys of the page move the cross-hair bar by bar, from the bar the
        // key found it on (the item's value). Ctrl held: a hundred bars at a time.
        if (Graph.DispType == charts::kDispKLine || (pages_ && pages_->CurrentCaption().find("走势") != std::string::npos))
          Graph.StepCrossHairFrom(item.Value, (command == pcCursorBack ? -1 : 1) * (FastCursorStep ? 100 : 1));
        if (Graph.OnRepaint) Graph.OnRepaint();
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

void TChartModule::LiveItem(const TQuoteUpdateItem& item) {
  // The chart's data moves with items of its own instrument and of the one in focus,
  // whose minutes, trades and bars the page's tables hold; an intraday chart's axis and
  // gaps also with the minute. The chart recalculates once at its next paint, however
  // many items came.
  const bool ownData = item.CodeIndex == Graph.CodeIndex || item.CodeIndex == channel::CurrentCodeIndex;
  if (ownData && (item.FieldId == charts::kVolumeField || Graph.PeriodType == 0)) {
    charts::ApplyQuoteToLastBar(Graph, item);
  }
  // The main K-line chart shows the bars, which the merge above marked stale when it moved
  // one: the bid, the ask and the other fields of its instrument change nothing on it. A
  // pane below it reads the same bars without merging them, so it settles at its next
  // tick and repaints only when its picture changed.
  if (Graph.DispType == charts::kDispKLine && Graph.MainPic != 0 && !channel::ComparisonMode) return;
  const bool minuteMoved = Graph.DispType != charts::kDispKLine && channel::CurrentTradeMinute != staleMinute_;
  if (ownData || minuteMoved || channel::ComparisonMode) {
    staleMinute_ = channel::CurrentTradeMinute;
    Graph.MarkStale();
  }
}

void TChartModule::KeyZoom(bool in, uint16_t field) {
  // Keys zoom the K-line charts that take the keyboard; the others keep their view.
  if (Graph.DispType != charts::kDispKLine || !Graph.AcceptKeyBoard) return;
  charts::TViewRect v = Graph.ViewRect;
  const charts::TMDFloat width = v.XMax - v.XMin;
  // The bars the view may show: those loaded, however many the layout asked for; on the
  // comparison view the chart's own series.
  if (channel::ComparisonMode) channel::ComparisonIndex = Graph.Tag;
  const auto bars = static_cast<int32_t>(channel::CurrentBarTable().size());
  if (field == 1) {
    in ? Graph.ZoomIn() : Graph.ZoomOut();
    return;
  }
  if (in) {
    if (width <= 3) return;
    if (field == 2) {
      v.XMin += width / 10;
      if (!(v.XMax > v.XMin + 10)) return;
    } else if (field == 3) {
      v = PresetViewRect;  // prepared by the pop-up's 指定数量
    } else {
      v.XMin = std::max(0, bars - 40);
      v.XMax = bars + 1;
    }
  } else if (field == 2) {
    v.XMin = std::max<charts::TMDFloat>(0, v.XMin - std::max<charts::TMDFloat>(width / 10, 1));
    if (!(v.XMin < v.XMax)) return;
  } else {
    v.XMin = 0;
    v.XMax = bars + 1;
  }
  if (Graph.SetViewRect(v)) {
    Graph.NeedsRender = 1;
    if (Graph.OnRepaint) Graph.OnRepaint();
  }
}

}  // namespace qerno::mainwin
