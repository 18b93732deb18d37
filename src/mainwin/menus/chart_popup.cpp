/*
 * Builds the right-click menu of the charts and carries out its commands. The decisions that need
 * no window (area statistics, reading typed answers, preset views, picture names, view
 * combinations) come first as free functions that work on their parameters; the TChartPopup
 * handlers below gather the input and apply the results. A handler usually finds its chart through
 * PopupChart, changes that chart or a program-wide chart switch, and then repaints the chart or
 * broadcasts a page command. Dates, colours and file names are asked for through the Ask functions
 * that the constructor sets. Build has to run before Item can find an action, because Item walks
 * the menu that Build remembers.
 */
#include "mainwin/menus/chart_popup.h"

#include <QAction>
#include <QColorDialog>
#include <QDate>
#include <QFileDialog>
#include <QMenu>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/param_editor.h"
#include "charts/picture_names.h"
#include "charts/ui/easy_graph_view.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/chart_operations.h"
#include "mainwin/frm_main.h"
#include "mainwin/menus/main_menus.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace ch = qerno::channel;

namespace {

constexpr char kKLinePage[] = "K线";
constexpr char kFullKLinePage[] = "完全K线";
// Stored as the popup menu name of the charts that a view combination creates.
constexpr char kMenuName[] = "popmnGraph";
// The period captions of the picture names, by period kind.
constexpr const char* kPeriodCaptions[] = {"日", "周", "月", "日", "分钟", "分钟", "年", "季"};
// Indicator sets by position from the top: a combination of n charts takes the first n, so the
// first entry belongs to the main chart.
constexpr const char* kCombinationSets[] = {"K线", "成交量", "KDJ", "Macd", "动量线", "布林通道", "威廉指标"};
// Has to equal the length of kCombinationSets, which ViewCombinationSet indexes up to this number;
// Build also makes this many combination items.
constexpr int kMaxCombination = 7;
// Quick refresh: the UDP commands and the range they ask for.
constexpr int16_t kQuickIntraday = 16;
constexpr int16_t kQuickMinuteBars = 32;
constexpr int16_t kQuickBars = 31;
constexpr int32_t kQuickRange = -800;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The range is tested first, so an index that passes can be used on CodeTable, as InstrumentName
// does.
bool ValidCode(int32_t code) { return code >= 0 && code < ch::CodeCount && ch::IsValidCodeIndex(code); }

// The table holds the name as a GBK field of fixed size, so the read is bounded by the size of the
// field before it is converted. An invalid code gives an empty name.
std::string InstrumentName(int32_t code) {
  if (!ValidCode(code)) return {};
  const ch::TCodeEntry& entry = ch::CodeTable[static_cast<size_t>(code)];
  return platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
}

// Packs a date as yyyymmdd: 5 March 2024 becomes 20240305. AreaStatistics compares this number
// with the bars' TimeKey, and N217Click takes it apart again.
int32_t DateNumber(const QDate& date) { return date.year() * 10000 + date.month() * 100 + date.day(); }

bool ContainsText(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The mark is set before the hook runs, so a hook that paints at once already sees it.
void Repaint(charts::TEasyGraph& graph) {
  graph.NeedsRender = 1;
  if (graph.OnRepaint) graph.OnRepaint();
}

// Searches the panel tree depth first for the main chart of a view combination: a chart
// with MainPic whose parent is a panel.
TChartModule* FindMainChart(TMyPanel& panel) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      if (TChartModule* found = FindMainChart(*nested)) return found;
      continue;
    }
    auto* chart = dynamic_cast<TChartModule*>(&child);
    // A chart without the MainPic key reads as false and is passed over.
    if (chart && chart->Layout.Settings.ReadBool("MainPic", false)) return chart;
  }
  return nullptr;
}

// The root counts as below itself. BuildViewCombination relies on this when the container is the
// page.
bool Below(const TPageModule* module, const TMyPanel& root) {
  for (const TPageModule* at = module; at; at = at->Parent) {
    if (at == &root) return true;
  }
  return false;
}

}  // namespace

// ---- the decisions ----------------------------------------------------------------------

TAreaStats AreaStatistics(std::vector<ch::TBarRecord>& bars, int32_t start, int32_t end, bool closeFirst,
                          int32_t codeIndex) {
  TAreaStats out;
  if (bars.empty()) return out;
  std::optional<size_t> first;
  // Stays at the last bar when the end date is not met, so the range then runs to the end of the
  // loaded bars.
  size_t last = bars.size() - 1;
  int64_t settleSum = 0;
  int64_t volumeSum = 0;
  int64_t counted = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    // A reference, not a copy: a settlement price filled in below stays in the caller's bars,
    // which for N155Click are the shared ChartBars.
    ch::TBarRecord& bar = bars[i];
    // Only an exact key opens the range. A start date that has no bar of its own is not moved to
    // the nearest one and ends in kNoStart.
    if (!first && bar.TimeKey == start) first = i;
    if (first) {
      if (bar.SettlePrice == 0) {
        // The middle of high and low in 64 bits: two large prices must not wrap.
        const bool both = bar.HighPrice != 0 && bar.LowPrice != 0;
        const auto middle = static_cast<int32_t>((int64_t{bar.HighPrice} + bar.LowPrice) / 2);
        // With close 108, high 110 and low 100, closeFirst gives 108 and the other mode gives the
        // middle, 105. Each mode falls back on the other's price when its own is missing, and the
        // middle needs both high and low.
        if (closeFirst) {
          bar.SettlePrice = bar.ClosePrice != 0 ? bar.ClosePrice : both ? middle : 0;
        } else {
          bar.SettlePrice = both ? middle : bar.ClosePrice;
        }
      }
      settleSum += bar.SettlePrice;
      volumeSum += bar.BarVolume;
      ++counted;
    }
    // Tested after the sums, so the end bar is counted in. It is also tested before a start was
    // found: an end that lies ahead of the start stops the loop with no first bar, which is
    // reported as kNoStart.
    if (bar.TimeKey == end) {
      last = i;
      break;
    }
  }
  if (!first || counted == 0) {
    out.Outcome = TAreaStatsOutcome::kNoStart;
    out.Text = "未找到开始时间，请下载更多数据或改变开始时间";
    return out;
  }
  const ch::TBarRecord& a = bars[*first];
  const ch::TBarRecord& b = bars[last];
  // Runs from the close of the first bar to the close of the last, so the first bar's own move is
  // not in it. Closes of 2000 and 2100 give a change of 100 and 5.00%.
  const int64_t change = int64_t{b.ClosePrice} - a.ClosePrice;
  std::string percent = "--";
  // A first close of zero cannot be divided by; the percentage then stays "--".
  if (a.ClosePrice != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%2.2f%s", static_cast<double>(change) * 100.0 / a.ClosePrice, "%");
    percent = ch::ArrowPercentText(text);
  }
  out.Outcome = TAreaStatsOutcome::kShown;
  // The average price is the plain mean of the settlement prices, not weighted by volume, and the
  // integer division drops the remainder: 100, 101 and 101 give 302 / 3 = 100. Open interest is
  // the last bar's less the first bar's, widened to 64 bits before the subtraction.
  out.Text = std::to_string(start) + "--" + std::to_string(end) + "\n" + "均价:" +
             ch::PriceToText(settleSum / counted, codeIndex) + "\n" + "成交量:" + std::to_string(volumeSum) + "\n" +
             "持仓差:" + std::to_string(int64_t{b.BarOpenInterest} - a.BarOpenInterest) + "\n" + "涨跌:" +
             ch::ArrowPercentText(ch::PriceToText(change, codeIndex)) + "\n" + "涨跌幅:" + percent;
  return out;
}

// An absent answer means the default count, while text that is not a whole number gives nullopt
// and N216Click changes nothing. Numbers out of range are pulled in: "0" and "-3" both become 1.
std::optional<int32_t> BarCountOfAnswer(const std::optional<std::string>& answer) {
  if (!answer) return kDefaultBarCount;
  const std::string_view text = ch::TrimText(*answer);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use without reporting an error, so "12a" is
  // only caught by checking that the whole text was consumed.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Clamped while still 64 bits wide, so a huge entry cannot wrap when it is narrowed.
  return static_cast<int32_t>(std::clamp<int64_t>(value, 1, static_cast<int64_t>(ch::kMaxChartBars)));
}

// Only the horizontal range changes; the rest of the view is copied. With 1000 bars and a count of
// 100 the view runs from 900 to 1002, two places past the bar count. With 300 bars and a count of
// 500 the left edge would be -200 and is held at -10.
charts::TViewRect PresetViewFor(const charts::TViewRect& view, int32_t lastBarCount, int32_t count) {
  charts::TViewRect preset = view;
  preset.XMin = static_cast<charts::TMDFloat>(std::max<int64_t>(-10, int64_t{lastBarCount} - count));
  preset.XMax = static_cast<charts::TMDFloat>(int64_t{lastBarCount} + 2);
  return preset;
}

// An absent answer gives the rate 1.0, which N65Click then sets on the chart like a typed one.
// Text that is no number, or a rate outside the limits, gives nullopt.
std::optional<double> PriceRateOfAnswer(const std::optional<std::string>& answer) {
  if (!answer) return 1.0;
  const std::string text(ch::TrimText(*answer));
  double rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "nan" and "inf". A NaN would pass both limit comparisons, since each is
  // false for it, so finiteness is tested first.
  if (!std::isfinite(rate) || rate < kMinPriceRate || rate > kMaxPriceRate) return std::nullopt;
  return rate;
}

// Joins the name and the period caption with a hyphen and replaces characters that file names
// cannot carry: "A/B" with period kind 1 becomes "A_B-周". A kind outside 0 to 7 adds no caption.
std::string ChartPictureBaseName(const std::string& instrumentName, int32_t periodKind) {
  std::string name = std::string(ch::TrimText(instrumentName)) + "-" +
                     (periodKind >= 0 && periodKind < 8 ? kPeriodCaptions[periodKind] : "");
  for (char& c : name) {
    // The bytes of UTF-8 Chinese text are negative where char is signed and would count as control
    // characters below 0x20; as unsigned they pass unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  }
  // The hyphen put in above keeps the name from being empty, so front() has a character to read.
  if (name.front() == '.' || !platform::IsSafeComponent(name)) return "picture";
  return name;
}

// Counts from 1, like the chart tags and the menu items; a number outside the range gives an empty
// set name.
const char* ViewCombinationSet(int i) { return i >= 1 && i <= kMaxCombination ? kCombinationSets[i - 1] : ""; }

// Replaces the contents of the container around the main chart with plan.Count charts stacked one
// above the other. Every check that can return false comes before the first change, so a refused
// combination leaves the page as it was.
bool BuildViewCombination(TPageSystem& pages, const TViewCombination& plan, int32_t pageWidth, int32_t pageHeight) {
  TMyPanel* page = pages.CurrentPage;
  const int n = plan.Count;
  if (!page || n < 1 || n > kMaxCombination) return false;
  TChartModule* main = FindMainChart(*page);
  if (!main || !main->Parent) return false;
  // The main chart sits in a panel of its own; that panel's parent is the container that is
  // emptied and filled again.
  TMyPanel* container = main->Parent->Parent;
  // A chart lying on the page itself would make the form the container: every page
  // would go. The combination stays inside the page shown.
  if (!container || !Below(container, *page)) return false;

  int32_t height = pageHeight;
  // A container deeper in the page has no height of its own at hand, so the page is laid out at
  // the given size and the container's box is picked out. If the container is the page, the page
  // height already holds.
  if (container != page) {
    AlignModules(*page, {0, 0, pageWidth, pageHeight}, [&](TPageModule& module, const TBox& box) {
      if (&module == container) height = box.Height;
    });
  }
  // Clear destroys the panels inside the container, so an active panel among them must be let go
  // first or the pointer would dangle. The container itself survives and may stay active.
  if (pages.ActivePanel && Below(pages.ActivePanel, *container) && pages.ActivePanel != container) {
    pages.ActivePanel = nullptr;
  }
  // Without a current instrument the charts keep the one the main chart showed.
  const int32_t code = ValidCode(plan.CodeIndex) ? plan.CodeIndex : main->Graph.CodeIndex;
  // The main chart goes with the other contents here, so main must not be used from this point on;
  // its instrument was read above for that reason.
  container->Clear();

  // The one taken off leaves room for the splitter line, which is one unit high.
  const int32_t h = height / n - 1;
  // Bottom panels stack upwards in the order of their stored bottom edges: the last chart,
  // which carries the time axis, sits lowest.
  constexpr int32_t kBottomStep = 100000;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) {
      auto splitter = std::make_unique<TLayoutModule>(kKindSplitter);
      splitter->Layout.Align = kAlignBottom;
      splitter->Layout.Height = 1;
      // The splitter's bottom edge lies just ahead of its own panel's: for i = 2 it is 200000
      // against 200000 plus the panel height, which puts the line directly above the panel.
      splitter->Layout.Top = i * kBottomStep - 1;
      splitter->Layout.Tag = i;
      splitter->Layout.Settings.SetInteger("color", 0);
      container->Add(std::move(splitter));
    }
    auto panel = std::make_unique<TLayoutPanel>(pages);
    panel->Canfocusd = true;
    panel->Layout.Align = i == 1 ? kAlignClient : kAlignBottom;
    // Lower panels get a little less than an equal share. At a height of 600 with three charts, h
    // is 199, the second panel gets 199 - 35 = 164 and the third 199 - 23 = 176; the first fills
    // what remains. The lower bound of 0 covers a page without a size.
    panel->Layout.Height = std::max(0, i == 1 ? h : h - 70 / i);
    panel->Layout.Top = i == 1 ? 0 : i * kBottomStep;
    panel->Layout.Tag = i;
    auto chart = std::make_unique<TChartModule>(&pages);
    chart->Layout.Align = kAlignClient;
    chart->Layout.Tag = i;
    chart->Layout.PopupMenu = kMenuName;
    chart->Graph.Tag = i;
    TLayoutValues& keys = chart->Layout.Settings;
    keys.SetBool("AcceptKeyBoard", true);
    // Only the top chart is marked, and it again sits in a panel inside the same container, so
    // FindMainChart finds it the next time and one combination can replace another.
    keys.SetBool("MainPic", i == 1);
    keys.SetBool("NumbHoriz", i == n);
    keys.SetInteger("DispType", charts::kDispKLine);
    keys.SetInteger("periodType", plan.PeriodType);
    keys.SetInteger("PeriodLength", plan.PeriodLength);
    // The key is left out when neither the plan nor the old main chart had a valid instrument.
    if (ValidCode(code)) keys.SetInteger("MarketID", code);
    keys.SetString("ZBNAME", ViewCombinationSet(i));
    panel->Add(std::move(chart));
    container->Add(std::move(panel));
  }
  return true;
}

// ---- the menu ---------------------------------------------------------------------------

TChartPopup::TChartPopup(TfrmMain& main) : main_(main) {
  AskDateSpan = [this]() -> std::optional<std::pair<int32_t, int32_t>> {
    const auto span = main_.SelectDateSpan();
    if (!span) return std::nullopt;
    return std::make_pair(DateNumber(span->first), DateNumber(span->second));
  };
  AskDate = [this]() -> std::optional<int32_t> {
    const auto day = main_.SelectDate();
    if (!day) return std::nullopt;
    return DateNumber(*day);
  };
  AskColour = [this]() -> std::optional<uint32_t> {
    const QColor colour = QColorDialog::getColor(Qt::black, &main_, QString(), QColorDialog::DontUseNativeDialog);
    if (!colour.isValid()) return std::nullopt;
    // Red goes into the lowest byte (0x00BBGGRR): red 255, green 128, blue 0 gives 0x0080FF.
    return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
           static_cast<uint32_t>(colour.blue()) << 16;
  };
  AskBackgroundPicture = [this]() -> std::string {
    return QFileDialog::getOpenFileName(&main_, "从文件载入背景", Q(platform::ExeFolder().string()),
                                        "图片 (*.bmp *.jpg *.jpeg *.png)", nullptr, QFileDialog::DontUseNativeDialog)
        .toStdString();
  };
  // An empty path means that the user gave no file, and N35Click then stops.
  AskPictureFile = [this](const std::filesystem::path& suggested,
                          const std::string& extension) -> std::filesystem::path {
    QFileDialog dialog(&main_, QString(), Q(suggested.string()), Q("*." + extension));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(Q(extension));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // RunDialog, when set, takes the place of exec(). The outcome is read from the dialog itself,
    // so whatever runs it has to leave the result there.
    if (main_.Menus().RunDialog) main_.Menus().RunDialog(dialog); else dialog.exec();
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
  };
}

QAction* TChartPopup::Add(QMenu& menu, const char* name, const char* caption, int tag, bool hidden,
                          std::function<void()> handler) {
  QAction* item = menu.addAction(Q(caption));
  item->setObjectName(name);
  item->setData(tag);
  item->setVisible(!hidden);
  // The window is the context of the connection, so it ends with the window. The handlers capture
  // this object, which therefore has to live as long as the menu can be used.
  if (handler) QObject::connect(item, &QAction::triggered, &main_, std::move(handler));
  return item;
}

// Searches the menu and its submenus by object name and gives nullptr before Build or for an
// unknown name, so callers test the result.
QAction* TChartPopup::Item(const std::string& name) const {
  // The window's own actions (后退, 指定数量) are placed here but owned by the window.
  const std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
    for (QAction* action : menu->actions()) {
      if (action->objectName() == Q(name)) return action;
      if (action->menu()) {
        if (QAction* found = find(action->menu())) return found;
      }
    }
    return nullptr;
  };
  return menu_ ? find(menu_) : nullptr;
}

// To be run once per window: it connects the window's own N216 action as well as the menu's
// opening, and a second run would make N216Click answer each click twice.
void TChartPopup::Build(QMenu& menu) {
  menu_ = &menu;
  const auto sub = [&](QMenu& parent, const char* name, const char* caption, bool hidden = false) {
    QMenu* child = parent.addMenu(Q(caption));
    // The name goes on the submenu's action too, since Item compares the names of actions;
    // popmnGraphPopup hides the combinations submenu that way.
    child->setObjectName(name);
    child->menuAction()->setObjectName(name);
    child->menuAction()->setVisible(!hidden);
    return child;
  };
  // Setting the check mark emits toggled but not triggered, so giving an item its starting state
  // does not run its handler.
  const auto check = [](QAction* item, bool on) {
    item->setCheckable(true);
    item->setChecked(on);
  };
  check(Add(menu, "N_KLinex1x2stop", "锁定座标", 0, false, [this] { N_KLinex1x2stopClick(); }), charts::AxisLocked);
  check(Add(menu, "K9", "K线图颠倒显示", 0, false, [this] { K9Click(); }), charts::KLineInverted);
  // Ticked means that the scale is not on the left, the reverse of the switch; N145Click keeps to
  // the same reading.
  check(Add(menu, "N145", "左右坐标转换", 0, false, [this] { N145Click(); }), !charts::ScaleOnLeft);
  check(Add(menu, "N156", "左右坐标都显示", 0, false, [this] { N156Click(); }), charts::ScaleBothSides);
  check(Add(menu, "K_Show_AllKline", "显示所有K线", 0, true, [this] { K_Show_AllKlineClick(); }), ShowAllBars);
  Add(menu, "N155", "区域统计", 0, false, [this] { N155Click(); });
  // 后退 is the window's own action; the item carries its name for the walk of the menu.
  menu.addAction(main_.acEsc);
  Add(menu, "N91", "缩小", 1, false, [this] { N91Click(); });
  Add(menu, "N92", "放大", 2, false, [this] { N92Click(); });
  Add(menu, "N89", "局部放大", 0, true, [this] { N89Click(); });
  Add(menu, "N150", "固定", 0, true, [this] { N150Click(); });
  Add(menu, "N80", "水平线切换", 0, true, [this] { N80Click(); });
  QMenu* background = sub(menu, "N84", "背景", true);
  const std::pair<const char*, const char*> backgrounds[] = {
      {"N86", "取消背景"},      {"N83", "从文件载入背景..."}, {"N27", "垂直渐进效果"}, {"N124", "水平渐进效果"},
      {"N125", "背景颜色.."}, {"N126", "渐进效果颜色..."},  {"N127", "网格颜色..."}};
  for (int t = 1; t <= 7; ++t) {
    // The number is captured by value, so each item keeps its own tag after the loop has moved on.
    Add(*background, backgrounds[t - 1].first, backgrounds[t - 1].second, t, false, [this, t] { N86Click(t); });
  }
  Add(menu, "N22", "画线", 0, false, [this] { main_.Menus().DrawCommand(Item("N22")); });
  QMenu* save = sub(menu, "N33", "存成文件");
  Add(*save, "N35", "压缩格式(jpg)", 1, false, [this] { N35Click(1); });
  Add(*save, "N43", "位图格式(bmp)", 2, false, [this] { N35Click(2); });
  Add(*save, "K2", "全部K线图", 3, true, [this] { N35Click(3); });
  // The indicator sets are added by the run-time menus once the sets are read.
  sub(menu, "mnZB", "分析指标");
  QMenu* periods = sub(menu, "N20", "分析周期");
  const std::tuple<const char*, const char*, int> periodItems[] = {
      {"N24", "日线", 0},     {"N31", "周线", 1},      {"N32", "月线", 2},      {"N147", "季线", 7},
      {"N152", "年线", 6},    {"N13", "1分钟", 30},    {"N310", "3分钟", 31},   {"N511", "5分钟", 11},
      {"N1010", "10分钟", 12}, {"N151", "15分钟", 13}, {"N301", "30分钟", 16}, {"N601", "60分钟", 22},
      {"N1201", "120分钟", 34}};
  for (const auto& [name, caption, tag] : periodItems) {
    const int t = tag;
    Add(*periods, name, caption, t, false, [this, t] { main_.Menus().PeriodCommand(t); });
  }
  Add(menu, "N65", "价格换算", 0, true, [this] { N65Click(); });
  QMenu* range = sub(menu, "N129", "分析范围");
  range->addAction(main_.N216);
  QObject::connect(main_.N216, &QAction::triggered, &main_, [this] { N216Click(); });
  Add(*range, "N217", "指定开始日期", 0, true, [this] { N217Click(); });
  check(Add(*range, "N_SelfShowKlineNumRun", "全局启用指定数量K线显示", 0, false,
            [this] { N_SelfShowKlineNumRunClick(); }),
        main_.Settings().Kline_ShowNum_Self_Run);
  QMenu* combinations = sub(menu, "N_ShowZH", "视图组合");
  for (int t = 1; t <= kMaxCombination; ++t) {
    const std::string name = "N_ZH" + std::to_string(t);
    const std::string caption = "组合" + std::to_string(t) + (t == 5 ? " " : "");
    Add(*combinations, name.c_str(), caption.c_str(), t, false, [this, t] { N_ZH4Click(t); });
  }
  Add(menu, "mnRefreshData", "刷新数据", 0, false, [this] { mnRefreshDataClick(); });
  Add(menu, "mnRefreshData_All", "请求完整数据", 0, false, [this] { mnRefreshData_AllClick(); });
  Add(menu, "N23", "快速刷新数据", 0, true, [this] { N23Click(); });
  // The dialogs come with the chart dialogs' library; without it they cannot be opened.
  Add(menu, "N204", "技术参数修改", 0, false, [this] { N204Click(); })->setEnabled(MenuCommand(kCmdChartParams) != nullptr);
  Add(menu, "N9", "调整属性", 0, false, [this] { N9Click(); })->setEnabled(MenuCommand(kCmdChartProperties) != nullptr);
  // Marks and visibility are brought up to date at each opening, because the switches and the page
  // shown may have changed since Build.
  QObject::connect(&menu, &QMenu::aboutToShow, &main_, [this] { popmnGraphPopup(); });
}

// Gives nullptr when the menu was opened on something other than a chart; the handlers that need a
// chart return in that case.
TChartModule* TChartPopup::PopupChart() const { return dynamic_cast<TChartModule*>(main_.PopupComponent()); }

bool TChartPopup::CompleteDataMark() const { return main_.Instrument().CompleteDataRunning; }

void TChartPopup::popmnGraphPopup() {
  // The whole caption is compared, so the combinations are offered on the K线 page but not on the
  // 完全K线 page.
  if (QAction* item = Item("N_ShowZH")) item->setVisible(main_.Pages().CurrentCaption() == kKLinePage);
  if (QAction* item = Item("N_KLinex1x2stop")) item->setChecked(charts::AxisLocked);
  if (QAction* item = Item("mnRefreshData_All")) item->setVisible(main_.Settings().NewDataDown_Mode);
  // Without a chart the parameter item keeps the visibility of the last opening, which is why
  // N204Click asks Offered again.
  if (TChartModule* chart = PopupChart()) {
    if (QAction* item = Item("N204")) item->setVisible(charts::TParamEditor::Offered(chart->Graph));
  }
}

void TChartPopup::Broadcast(TMyPanel* root, int command, int32_t code, uint16_t field) {
  TQuoteUpdateItem item{};
  // The field is unsigned, so a negative index, meaning no instrument, is sent as 0 instead of
  // wrapping to a large code.
  item.CodeIndex = static_cast<uint16_t>(std::max(code, 0));
  item.FieldId = field;
  main_.Pages().BroadcastPageCommand(root, command, item);
}

void TChartPopup::Message(const std::string& title, const std::string& text) { main_.MessageBox(text, title, false); }

void TChartPopup::N_KLinex1x2stopClick() {
  const bool locked = !charts::AxisLocked;
  if (!locked) {
    charts::AxisLocked = false;
  } else if (!ch::ChartBars.empty()) {
    charts::LockAxis();
  } else {
    // Without bars there is nothing to keep: the reference bar stays as it was.
    charts::AxisLocked = true;
  }
  // The lock is kept in two places, the charts' switch and the instrument's flag, and both are set
  // here so that they agree.
  main_.Instrument().CoordinatesLocked = locked;
  if (QAction* item = Item("N_KLinex1x2stop")) item->setChecked(locked);
}

void TChartPopup::K9Click() {
  charts::KLineInverted = !charts::KLineInverted;
  if (QAction* item = Item("K9")) item->setChecked(charts::KLineInverted);
  // The switch belongs to all charts, so the command goes to the whole page and not only to the
  // chart that was clicked.
  Broadcast(main_.Pages().CurrentPage, pcReloadCode, ch::CurrentCodeIndex, 4);
}

void TChartPopup::N145Click() {
  charts::ScaleOnLeft = !charts::ScaleOnLeft;
  if (QAction* item = Item("N145")) item->setChecked(!charts::ScaleOnLeft);
  Broadcast(main_.Pages().CurrentPage, pcReloadCode, ch::CurrentCodeIndex, 4);
}

void TChartPopup::N156Click() {
  charts::ScaleBothSides = !charts::ScaleBothSides;
  if (QAction* item = Item("N156")) item->setChecked(charts::ScaleBothSides);
  Broadcast(main_.Pages().CurrentPage, pcReloadCode, ch::CurrentCodeIndex, 4);
}

void TChartPopup::K_Show_AllKlineClick() {
  ShowAllBars = !ShowAllBars;
  if (QAction* item = Item("K_Show_AllKline")) item->setChecked(ShowAllBars);
}

void TChartPopup::N155Click() {
  const auto span = AskDateSpan ? AskDateSpan() : std::nullopt;
  if (!span) return;
  // Works on the shared bars and the current instrument, not on the chart under the menu. The
  // charts' average-price setting decides whether a missing settlement price is taken from the
  // close first.
  const TAreaStats stats =
      AreaStatistics(ch::ChartBars, span->first, span->second, charts::AVPriceMathMod_TN, ch::CurrentCodeIndex);
  switch (stats.Outcome) {
    case TAreaStatsOutcome::kNoBars:
      return;
    case TAreaStatsOutcome::kNoStart:
      Message("提示", stats.Text);
      return;
    case TAreaStatsOutcome::kShown:
      Message("区域统计", stats.Text);
      return;
  }
}

void TChartPopup::N91Click() {
  // The zoom goes out before the repaint, so that the repaint shows the new range.
  Broadcast(main_.Pages().CurrentPage, pcZoomOut, ch::CurrentCodeIndex, 3);
  Broadcast(main_.Pages().CurrentPage, pcRepaintSeries, ch::CurrentCodeIndex, 0);
}

void TChartPopup::N92Click() {
  Broadcast(main_.Pages().CurrentPage, pcZoomIn, ch::CurrentCodeIndex, 4);
  Broadcast(main_.Pages().CurrentPage, pcRepaintSeries, ch::CurrentCodeIndex, 0);
}

void TChartPopup::N89Click() {
  TChartModule* chart = PopupChart();
  // Takes the widget only if the chart already has one; nothing is created for a chart that was
  // never shown.
  QWidget* control = chart ? chart->ExistingView() : nullptr;
  if (!control) return;
  main_.ShowModuleFullScreen(control, !main_.ModuleFullScreen());
}

void TChartPopup::N150Click() {
  TChartModule* chart = PopupChart();
  if (!chart) return;
  chart->Graph.FixedDisplay = chart->Graph.FixedDisplay ? 0 : 1;
  Repaint(chart->Graph);
}

void TChartPopup::N80Click() {
  TChartModule* chart = PopupChart();
  if (!chart) return;
  chart->Graph.SetShowPriceLine(chart->Graph.ShowPriceLine == 0);
  Repaint(chart->Graph);
}

void TChartPopup::N86Click(int tag) {
  if (tag < 1 || tag > 7) return;
  uint32_t colour = 0;
  // Tags 5 to 7 are the colour items. The colour is asked for before anything is changed, so a
  // cancelled dialog leaves the page alone.
  if (tag >= 5) {
    const std::optional<uint32_t> chosen = AskColour ? AskColour() : std::nullopt;
    if (!chosen) return;
    colour = *chosen;
  }
  TMyPanel* page = main_.Pages().CurrentPage;
  if (!page) return;
  // The picture question is handed on as a function, so no file dialog opens here.
  SetChartBackground(*page, tag, AskBackgroundPicture, colour);
  Broadcast(page, pcReloadCode, ch::CurrentCodeIndex, 0);
}

void TChartPopup::N35Click(int tag) {
  TChartModule* chart = PopupChart();
  charts::TEasyGraphView* view = chart ? chart->ExistingView() : nullptr;
  if (!view || !AskPictureFile) return;
  // Tag 2 is the bitmap; tags 1 and 3 both write jpg, and tag 3 takes the wide picture.
  const std::string extension = tag == 2 ? "bmp" : "jpg";
  const std::string base = ChartPictureBaseName(InstrumentName(chart->Graph.CodeIndex), ch::CurrentPeriodKind);
  // The dialog starts in the program's picture folder, where the charts save their own.
  const std::filesystem::path folder = platform::AppPath("图片");
  std::error_code ec;
  // This form reports through ec instead of throwing. A folder that could not be made shows up
  // later, when the save fails.
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = AskPictureFile(folder / (base + "." + extension), extension);
  if (file.empty()) return;
  const bool saved = tag == 2   ? view->SaveToBitmapFile(file)
                     : tag == 3 ? view->SaveToWideJpegFile(file)
                                : view->SaveToJpegFile(file);
  if (!saved) Message("错误", "文件无法写入：" + file.string());
}

void TChartPopup::N65Click() {
  TChartModule* chart = PopupChart();
  if (!chart || !main_.Menus().AskText) return;
  const std::optional<std::string> answer =
      main_.Menus().AskText("价格换算", "请输入价格汇率,数据格式是：x.xxx", "8.718");
  const std::optional<double> rate = PriceRateOfAnswer(answer);
  if (!rate) {
    Message("提示", "输入错误!");
    return;
  }
  chart->Graph.SetPriceRate(*rate);
  Repaint(chart->Graph);
}

void TChartPopup::N216Click() {
  if (!main_.Menus().AskText) return;
  const std::optional<int32_t> count = BarCountOfAnswer(main_.Menus().AskText("分析数量", "要看的K线数量,", "100"));
  if (!count) return;
  TMainSettings& settings = main_.Settings();
  // The count is kept, shown in the item's caption and written to the site file even when no chart
  // was clicked; only the zoom below needs one.
  settings.Kline_ShowNum_Self = *count;
  main_.N216->setText(Q(ShowNumCaption(settings)));
  ch::SiteInfoFile().WriteInteger(ch::kSystemSection, "Kline_ShowNum_Self", *count);
  TChartModule* chart = PopupChart();
  if (!chart) return;
  // Set before the zoom command is sent, so that charts acting on the command find the new range
  // in place.
  PresetViewRect = PresetViewFor(chart->Graph.ViewRect, chart->Graph.BarCount, *count);
  Broadcast(main_.Pages().ActivePanel, pcZoomIn, ch::CurrentCodeIndex, 3);
  Broadcast(main_.Pages().ActivePanel, pcRepaintSeries, ch::CurrentCodeIndex, 0);
}

void TChartPopup::N217Click() {
  TChartModule* chart = PopupChart();
  // Does nothing unless the chart shows bars of the one-minute kind.
  if (!chart || chart->Graph.KLineMode != 1 || chart->Graph.PeriodType != kOneMinuteKind) return;
  if (!ValidCode(ch::CurrentCodeIndex) || !AskDate) return;
  const std::optional<int32_t> day = AskDate();
  if (!day) return;
  platform::TDateTime date = 0;
  // Splits the packed date: 20240305 gives 2024, 3 and 5. A number that is no real date ends the
  // command.
  if (!platform::TryEncodeDate(*day / 10000, *day / 100 % 100, *day % 100, date)) return;
  // The value counts in days, so 1.1 added to midnight of the chosen day is 02:24 on the day
  // after; that moment is packed in DOS form for the request.
  const auto from = static_cast<int32_t>(platform::DateTimeToDos(date + 1.1));
  ch::RequestTickData(ch::CurrentPeriodLength, ch::CurrentCodeIndex, 1, 1000, from);
}

void TChartPopup::N_SelfShowKlineNumRunClick() {
  QAction* item = Item("N_SelfShowKlineNumRun");
  if (!item) return;
  // The item checked itself when clicked.
  main_.Settings().Kline_ShowNum_Self_Run = item->isChecked();
  ch::SiteInfoFile().WriteBool(ch::kSystemSection, "Kline_ShowNum_Self_Run", item->isChecked());
}

// Serves all the combination items; the tag is the number of charts. The instrument and the period
// come from the current ones, not from the clicked chart.
void TChartPopup::N_ZH4Click(int tag) {
  QWidget* host = main_.PageHostWidget();
  TViewCombination plan;
  plan.Count = tag;
  // Held to the eight known kinds before the value is narrowed to a byte.
  plan.PeriodType = static_cast<uint8_t>(std::clamp(ch::CurrentPeriodKind, 0, 7));
  plan.PeriodLength = ch::CurrentPeriodLength;
  plan.CodeIndex = ch::CurrentCodeIndex;
  if (!BuildViewCombination(main_.Pages(), plan, host ? host->width() : 0, host ? host->height() : 0)) return;
  main_.RefreshPage();
  // The active panel is read again here, because building the combination may have cleared it.
  Broadcast(main_.Pages().ActivePanel, pcFileArrived, ch::CurrentCodeIndex, 1);
  main_.ViewCombinationUsed = true;
}

// Makes the chart's instrument the current one and runs the same change as a switch of instrument.
// Both callers set DropRepeatedRequest beforehand.
void TChartPopup::RefreshChartData(TChartModule& chart) {
  const int32_t code = chart.Graph.CodeIndex;
  if (!ValidCode(code)) return;
  ch::CurrentCodeIndex = code;
  main_.Instrument().ChangeCurrentCode();
}

void TChartPopup::mnRefreshDataClick() {
  TChartModule* chart = PopupChart();
  if (!chart) return;
  // False on a page whose caption contains 完全K线, true on the others; mnRefreshData_AllClick sets
  // it to true whatever the page is.
  ch::DropRepeatedRequest = !ContainsText(main_.Pages().CurrentCaption(), kFullKLinePage);
  RefreshChartData(*chart);
}

void TChartPopup::mnRefreshData_AllClick() {
  // The mark lives only while this command runs, whatever way it leaves.
  struct TMark {
    bool& mark;
    explicit TMark(bool& m) : mark(m) { mark = true; }
    ~TMark() { mark = false; }
  } mark(main_.Instrument().CompleteDataRunning);
  TChartModule* chart = PopupChart();
  if (!chart) return;
  ch::DropRepeatedRequest = true;
  RefreshChartData(*chart);
}

void TChartPopup::N23Click() {
  TChartModule* chart = PopupChart();
  if (!chart || !ValidCode(chart->Graph.CodeIndex)) return;
  // A chart that is not in bar mode asks with command 16; in bar mode, period type 4 asks with 32
  // and the other types with 31.
  const int16_t command = chart->Graph.KLineMode != 1    ? kQuickIntraday
                          : chart->Graph.PeriodType == 4 ? kQuickMinuteBars
                                                         : kQuickBars;
  ch::SendUdpRequest(command, chart->Graph.CodeIndex, kQuickRange);
}

void TChartPopup::N204Click() {
  TChartModule* chart = PopupChart();
  if (!chart || !charts::TParamEditor::Offered(chart->Graph)) return;
  if (const TMenuCommand* command = MenuCommand(kCmdChartParams)) (*command)(main_);
}

void TChartPopup::N9Click() {
  TChartModule* chart = PopupChart();
  if (!chart) return;
  // Read before the dialog runs, so both broadcasts name the same instrument and the chart is not
  // touched again after a command that may have changed the page.
  const int32_t code = chart->Graph.CodeIndex;
  Broadcast(main_.Pages().ActivePanel, pcReloadCode, code, 0);
  if (const TMenuCommand* command = MenuCommand(kCmdChartProperties)) (*command)(main_);
  Broadcast(main_.Pages().ActivePanel, pcReloadCode, code, 0);
}

}  // namespace qerno::mainwin
