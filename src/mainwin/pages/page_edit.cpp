/*
 * Searches and changes the tree of panels and modules that makes up a page. The free functions
 * walk the tree to find charts and grids, set chart keys, step font sizes and put stored positions
 * back. TPageEditor carries out the editing commands: Run takes the target chosen before, checks
 * that it still hangs below the form and passes it to one of the editing methods. Panels own their
 * children, so Take and Clear decide how long a module lives. A successful edit ends in Changed,
 * which renumbers the focus order and calls the PageChanged hook.
 */
#include "mainwin/pages/page_edit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "charts/chart_view.h"
#include "charts/drawn_lines.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace {

constexpr int32_t kDispKLine = 3;
constexpr uint32_t kBlack = 0x000000;
constexpr char kKLineSet[] = "K线";
constexpr char kAmericanLineSet[] = "美国线";
// The sets the first three charts of a stack show; further charts keep their defaults.
constexpr const char* kStackSets[] = {"K线", "成交量", "持仓量"};
// The chart of 单个图形 shows this slot of the code table until the page's instrument
// changes.
constexpr int32_t kSingleChartCode = 14;
// Headlines a new news list keeps of "News\Dir.txt".
constexpr size_t kNewsListLines = 20;
constexpr size_t kMaxNewsDirBytes = 4 << 20;
constexpr int32_t kBottomStripHeight = 20;
constexpr int32_t kDefaultFontSize = 9;

// Null for a null module and for one that is no panel, so callers can use the result as the test
// for a nested panel.
TMyPanel* AsPanel(TPageModule* module) {
  return module && module->Kind() == kKindPanel ? dynamic_cast<TMyPanel*>(module) : nullptr;
}

// The whole text has to be a number: "120" gives 120, while "120px", an empty text or a value
// beyond 32 bits gives 0.
int32_t HintNumber(const std::string& hint) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(hint.data(), hint.data() + hint.size(), value);
  return ec == std::errc() && end == hint.data() + hint.size() ? value : 0;
}

// A chart's key changed: the layout keeps it for the next save and a real chart follows.
void SetChartBool(TPageModule& module, std::string_view key, bool value) {
  if (TModuleLayout* layout = LayoutOf(module)) layout->Settings.SetBool(key, value);
  // Only these two keys have a counterpart in the live graph; another key changes the layout
  // alone. A placeholder module without a graph is served by the layout too.
  if (auto* chart = dynamic_cast<TChartModule*>(&module)) {
    if (key == "NumbHoriz") chart->Graph.NumbHoriz = value;
    if (key == "MainPic") chart->Graph.MainPic = value ? 1 : 0;
  }
}

// A real chart answers with the set it shows now; a placeholder answers with the set stored in its
// layout.
std::string ChartSetName(const TPageModule& module) {
  if (const auto* chart = dynamic_cast<const TChartModule*>(&module)) return chart->Graph.SetName;
  const TModuleLayout* layout = LayoutOf(module);
  return layout ? layout->Settings.ReadString("ZBNAME", "") : std::string();
}

// The name is stored before Sync runs, so whatever Sync takes from the layout is already the new
// set.
void LoadChartSet(TPageModule& module, std::string_view set) {
  if (TModuleLayout* layout = LayoutOf(module)) layout->Settings.SetString("ZBNAME", std::string(set));
  if (auto* chart = dynamic_cast<TChartModule*>(&module)) chart->Sync();
}

int32_t ReadSetting(const TPageModule& module, std::string_view key, int32_t def) {
  const TModuleLayout* layout = LayoutOf(module);
  return layout ? layout->Settings.ReadInteger(key, def) : def;
}

// Modules below root, visible panels entered (all panels with includeHidden), depth first.
void Visit(TMyPanel& root, bool includeHidden, const std::function<void(TPageModule&)>& fn) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      if (includeHidden || panel->Visible) Visit(*panel, includeHidden, fn);
      continue;
    }
    // Visibility is tested on panels only: a hidden module in a visible panel still reaches fn.
    // Panels themselves are never passed to fn.
    fn(child);
  }
}

TPageModule* FindFirst(TMyPanel& root, int kind) {
  TPageModule* found = nullptr;
  // Visit can't be stopped early, so the test of found keeps the first match in depth-first order
  // while the walk runs to its end.
  Visit(root, false, [&](TPageModule& m) {
    if (!found && m.Kind() == kind) found = &m;
  });
  return found;
}

// A layout record as the loader makes it from a stored entry, so that a module made here
// saves and loads like one read from a file.
TModuleLayout MakeLayout(int kind, int32_t align, const TBox& box,
                         const std::vector<std::pair<std::string, int32_t>>& integers = {},
                         const std::vector<std::pair<std::string, std::string>>& strings = {}) {
  TLayoutNode node;
  node.Values.SetInteger("left", box.Left);
  node.Values.SetInteger("TOP", box.Top);
  node.Values.SetInteger("width", box.Width);
  node.Values.SetInteger("height", box.Height);
  node.Values.SetInteger("Align", align);
  for (const auto& [key, value] : integers) node.Values.SetInteger(key, value);
  for (const auto& [key, value] : strings) node.Values.SetString(key, value);
  TModuleLayout layout;
  // The values pass through the loader's own reader instead of being set on the layout directly,
  // so both ways of making a module share its handling of the keys.
  ReadModuleLayout(node, kind, true, layout);
  return layout;
}

std::unique_ptr<TLayoutPanel> MakePanel(TPageSystem& pages, int32_t align, const TBox& box, bool canFocus) {
  auto panel = std::make_unique<TLayoutPanel>(pages);
  panel->Layout = MakeLayout(kKindPanel, align, box, {{"Canfocusd", canFocus ? 1 : 0}});
  // EditTargetAt looks for this menu name: it lets a panel that can't take the focus still be the
  // target of a click.
  panel->Layout.PopupMenu = kPageEditMenuName;
  // The flag is kept twice: the stored value goes with the layout, while focus numbering and the
  // click search read the live member.
  panel->Canfocusd = canFocus;
  panel->Caption = kEmptyPanelCaption;
  return panel;
}

std::unique_ptr<TLayoutModule> MakeModule(TPageSystem& pages, int kind, TModuleLayout layout) {
  auto module = CreateLayoutModule(kind, pages);
  // The layout has to be in place before LayoutApplied, which tells the module to take it up.
  module->Layout = std::move(layout);
  module->LayoutApplied();
  return module;
}

std::unique_ptr<TLayoutModule> MakeSplitter(TPageSystem& pages, int32_t align, const TBox& box, uint32_t color) {
  return MakeModule(pages, kKindSplitter,
                    MakeLayout(kKindSplitter, align, box, {{"color", static_cast<int32_t>(color)}}));
}

int32_t CurrentCode() {
  return channel::IsValidCodeIndex(channel::CurrentCodeIndex) ? channel::CurrentCodeIndex : 0;
}

// A chart filling a panel.
TLayoutModule& AddChart(TPageSystem& pages, TMyPanel& panel, const TBox& box, int32_t dispType, bool mainPic,
                        bool numbHoriz, const std::string& set, int32_t code) {
  auto& chart = panel.Add(MakeModule(
      pages, kKindEasyGraph,
      MakeLayout(kKindEasyGraph, kAlignClient, {0, 0, box.Width, box.Height},
                 {{"DispType", dispType}, {"MainPic", mainPic ? 1 : 0}, {"NumbHoriz", numbHoriz ? 1 : 0},
                  {"MarketID", code}},
                 {{"ZBNAME", set}})));
  if (auto* real = dynamic_cast<TChartModule*>(&chart)) {
    // The K-line mode is not among the keys given to MakeLayout, so it is set on the graph itself,
    // and before Sync.
    real->Graph.KLineMode = dispType == kDispKLine ? 1 : 0;
    real->Sync();
  }
  return chart;
}

TBox Inner(const TBox& box) { return {0, 0, box.Width, box.Height}; }

}  // namespace

// ---- walks ----

int32_t ChartDispType(const TPageModule& module) {
  if (const auto* chart = dynamic_cast<const TChartModule*>(&module)) return chart->Graph.DispType;
  // A module without the key reads as type 0, the type MarkFirstIntradayChart looks for; callers
  // therefore check the kind first.
  return ReadSetting(module, "DispType", 0);
}

bool ChartFlag(const TPageModule& module, std::string_view key) {
  if (const auto* chart = dynamic_cast<const TChartModule*>(&module)) {
    if (key == "NumbHoriz") return chart->Graph.NumbHoriz;
    if (key == "MainPic") return chart->Graph.MainPic != 0;
  }
  const TModuleLayout* layout = LayoutOf(module);
  return layout && layout->Settings.ReadBool(key, false);
}

bool HasKLineChart(TMyPanel& root) {
  bool found = false;
  Visit(root, false, [&](TPageModule& m) {
    if (m.Kind() == kKindEasyGraph && ChartDispType(m) == kDispKLine) found = true;
  });
  return found;
}

TPageModule* FindFirstChart(TMyPanel& root) { return FindFirst(root, kKindEasyGraph); }

TPageModule* FindFirstQuoteGrid(TMyPanel& root) { return FindFirst(root, kKindPricesGrid); }

// Unlike the walks through Visit, this one also tests the chart's own Visible, so a chart hidden
// in itself keeps its flag.
void ClearKLineNumbHoriz(TMyPanel& root) {
  for (size_t i = root.ChildCount(); i-- > 0;) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      if (panel->Visible) ClearKLineNumbHoriz(*panel);
      continue;
    }
    if (child.Kind() == kKindEasyGraph && child.Visible && ChartDispType(child) == kDispKLine) {
      SetChartBool(child, "NumbHoriz", false);
    }
  }
}

void LoadSetIntoMainCharts(TMyPanel& root, std::string_view setName) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      if (panel->Visible) LoadSetIntoMainCharts(*panel, setName);
      continue;
    }
    if (child.Kind() != kKindEasyGraph || !ChartFlag(child, "MainPic")) continue;
    // The plain K-line set only takes the place of the American-line set; a set the user
    // chose stays.
    if (!(setName == kKLineSet && ChartSetName(child) != kAmericanLineSet)) LoadChartSet(child, setName);
    // The return ends the loop of this panel only, also when the chart kept its own set. The
    // callers further up go on, so with a main chart in each of two neighbouring panels both are
    // considered.
    return;
  }
}

void RestorePanelOrder(TMyPanel& root, int32_t screenHeight) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      if (!panel->Visible) continue;
      TModuleLayout* layout = LayoutOf(*panel);
      // The stored number is applied before the panel is entered, so a chart inside it has the
      // last word: with the hint "120" and a screen height of 1080, Top becomes 120 and then 1080
      // if the panel directly holds a chart with NumbHoriz.
      if (layout && !layout->Hint.empty()) layout->Top = HintNumber(layout->Hint);
      RestorePanelOrder(*panel, screenHeight);
      continue;
    }
    if (child.Kind() == kKindEasyGraph && ChartFlag(child, "NumbHoriz") && child.Parent) {
      if (TModuleLayout* holder = LayoutOf(*child.Parent)) holder->Top = screenHeight;
    }
  }
}

// The counterpart of RestorePanelOrder for splitters. A splitter with an empty hint keeps its Top;
// a hint that is no number sets it to 0.
void RestoreSplitterOrder(TMyPanel& root) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      if (panel->Visible) RestoreSplitterOrder(*panel);
      continue;
    }
    TModuleLayout* layout = LayoutOf(child);
    if (child.Kind() == kKindSplitter && layout && !layout->Hint.empty()) layout->Top = HintNumber(layout->Hint);
  }
}

void CloseChartHints(TMyPanel& root) {
  Visit(root, false, [](TPageModule& m) {
    if (auto* chart = dynamic_cast<TChartModule*>(&m)) {
      // Only a view that already exists is asked; closing hints must not create views for charts
      // that have none.
      if (auto* view = chart->ExistingView()) view->CloseHintForm();
    }
  });
}

bool MarkFirstIntradayChart(TMyPanel& root) {
  TPageModule* first = nullptr;
  Visit(root, false, [&](TPageModule& m) {
    if (!first && m.Kind() == kKindEasyGraph && ChartDispType(m) == 0) first = &m;
  });
  // The mark is set after the walk, on the first chart of type 0 in depth-first order; other
  // charts that already carry the flag keep it.
  if (first) SetChartBool(*first, "NumbHoriz", true);
  return first != nullptr;
}

bool CountIntradayCharts(TMyPanel& root, int& counter) {
  bool found = false;
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      if (panel->Visible) found = CountIntradayCharts(*panel, counter);
      continue;
    }
    if (child.Kind() == kKindEasyGraph && ChartDispType(child) < kDispKLine) {
      // Marked charts count in thousands and the others in units, so one marked and two plain
      // charts add 1002. The counter is only added to, so the caller sets its starting value.
      counter += ChartFlag(child, "NumbHoriz") ? 1000 : 1;
      found = true;
    }
  }
  return found;
}

// Hidden panels are searched too. The flags are only ever set to true, so the caller must clear
// them first.
void FindChartAndGrid(TMyPanel& root, bool& gridFound, bool& chartFound) {
  Visit(root, true, [&](TPageModule& m) {
    if (m.Kind() == kKindPricesGrid) gridFound = true;
    if (m.Kind() == kKindEasyGraph) chartFound = true;
  });
}

// Enters hidden panels as well, so they keep in step with the visible ones. News modules change
// their own font; a tab strip changes font and height together, and both are written to cfgFile
// under the section named by its Tag.
void StepNewsFonts(TMyPanel& root, bool bigger, const std::filesystem::path& cfgFile) {
  const int32_t step = bigger ? 1 : -1;
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      StepNewsFonts(*panel, bigger, cfgFile);
      continue;
    }
    TModuleLayout* layout = LayoutOf(child);
    if (!layout) continue;
    const int kind = child.Kind();
    if (kind == kKindNewsList || kind == kKindNewsMemo) {
      if (auto* module = dynamic_cast<TLayoutModule*>(&child)) {
        module->StepTextFont(step, kMinNewsFontSize, kMaxNewsFontSize, kDefaultFontSize);
      }
      continue;
    }
    if (kind != kKindTabSet) continue;
    int32_t size = layout->Settings.ReadInteger("FontSize", -1);
    // A missing or non-positive size means the default, so the first step up from an unset size
    // starts at 9 and asks for 10 before the clamp.
    if (size <= 0) size = kDefaultFontSize;
    const int32_t newSize = std::clamp(size + step, kMinNewsFontSize, kMaxNewsFontSize);
    const int32_t newHeight = std::clamp(layout->Height + step, kMinTabHeight, kMaxTabHeight);
    // At a bound nothing moves, so repeated steps leave the stored sizes where they are.
    if (newSize == size && newHeight == layout->Height) continue;
    // The holding panel follows the height really gained after the clamp, not the step: a strip
    // going from 20 to 21 takes a panel of 40 to 41, and a strip already at its bound leaves the
    // panel alone.
    const int32_t grown = newHeight - layout->Height;
    layout->Settings.SetInteger("FontSize", newSize);
    layout->Height = newHeight;
    platform::IniFile ini(cfgFile);
    const std::string section = std::to_string(layout->Tag);
    ini.WriteInteger(section, "Height", newHeight);
    ini.WriteInteger(section, "FontSize", newSize);
    if (grown != 0 && child.Parent) {
      if (TModuleLayout* holder = LayoutOf(*child.Parent)) {
        holder->Height = std::max(1, holder->Height + grown);
        ini.WriteInteger(std::to_string(holder->Tag), "Height", holder->Height);
      }
    }
    // The module is told last, when its own layout and that of its holder have their final values.
    if (auto* module = dynamic_cast<TLayoutModule*>(&child)) module->LayoutChanged();
  }
}

// Steps the tab strips' font size in the layout only: no height changes and nothing is written to
// a file. The step may be of any size.
void StepTabFonts(TMyPanel& root, int step) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (TMyPanel* panel = AsPanel(&child)) {
      StepTabFonts(*panel, step);
      continue;
    }
    if (child.Kind() != kKindTabSet) continue;
    if (TModuleLayout* layout = LayoutOf(child)) {
      int32_t size = layout->Settings.ReadInteger("FontSize", -1);
      if (size <= 0) size = kDefaultFontSize;
      // The sum is formed in 64 bits, so a large step can't overflow before the clamp brings it
      // back into range.
      const int64_t stepped = int64_t{size} + step;
      layout->Settings.SetInteger("FontSize", static_cast<int32_t>(std::clamp<int64_t>(
                                                  stepped, kMinNewsFontSize, kMaxNewsFontSize)));
      if (auto* module = dynamic_cast<TLayoutModule*>(&child)) module->LayoutChanged();
    }
  }
}

void SetPageViewRect(TMyPanel& root, const charts::TViewRect& rect) {
  Visit(root, false, [&](TPageModule& m) {
    if (auto* chart = dynamic_cast<TChartModule*>(&m)) {
      const charts::TViewRect copy = rect;
      chart->Graph.AnimateViewTo(copy);
    }
  });
}

std::optional<charts::TViewRect> ViewRectFromBytes(std::span<const std::byte, 40> bytes) {
  std::array<long double, 4> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    std::array<uint8_t, 10> raw{};
    // The 40 bytes are four 10-byte extended numbers without padding, in the order XMin, XMax,
    // YMin, YMax; for i = 2 the copy takes bytes 20 to 29. One number that can't be converted
    // refuses the whole rectangle.
    std::memcpy(raw.data(), bytes.data() + i * raw.size(), raw.size());
    const std::optional<long double> v = charts::FromExtended(raw);
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  charts::TViewRect rect;
  rect.XMin = values[0];
  rect.XMax = values[1];
  rect.YMin = values[2];
  rect.YMax = values[3];
  return rect;
}

void RenumberFocusOrder(TMyPanel& page) {
  int32_t next = 0;
  std::function<void(TMyPanel&)> number = [&](TMyPanel& panel) {
    for (size_t i = 0; i < panel.ChildCount(); ++i) {
      TMyPanel* nested = AsPanel(&panel.Child(i));
      if (!nested) continue;
      // Nested panels are numbered before the panel that holds them. If A holds B and C follows A,
      // all focusable, B gets 0, A gets 1, C gets 2, and the page's FocusCount is 3. The page
      // itself gets no number, and a panel that can't take the focus keeps its old one.
      number(*nested);
      if (nested->Canfocusd) nested->FocusNumber = next++;
    }
  };
  number(page);
  page.FocusCount = next;
}

TMyPanel* PageOf(TPageModule& module, TPageSystem& pages) {
  TPageModule* m = &module;
  while (m && m->Parent && m->Parent != &pages.Form()) m = m->Parent;
  // The climb stops at the direct child of the form. A module outside the form's tree, or the form
  // itself, has no page and gives null.
  return m && m->Parent == &pages.Form() ? AsPanel(m) : nullptr;
}

bool IsInForm(const TPageModule* module, TPageSystem& pages) {
  if (!module) return false;
  if (module == &pages.Form()) return true;
  // Walk down from the form: a freed module can't be reached through its stale parent.
  bool found = false;
  std::function<void(TMyPanel&)> look = [&](TMyPanel& panel) {
    for (size_t i = 0; i < panel.ChildCount() && !found; ++i) {
      TPageModule& child = panel.Child(i);
      // Only the address is compared and module is never dereferenced, which is what makes the
      // question answerable for a pointer whose object is gone.
      if (&child == module) found = true;
      else if (TMyPanel* nested = AsPanel(&child)) look(*nested);
    }
  };
  look(pages.Form());
  return found;
}

// ---- editing ----

TPageEditor::TPageEditor(TPageSystem& pages, TPageEditHooks hooks) : pages_(pages), hooks_(std::move(hooks)) {}

TPageEditor::~TPageEditor() = default;

void TPageEditor::SetPageEditMode(bool on) {
  editing_ = on;
  // The menu's target is forgotten on entering and on leaving, so a command can't act on a choice
  // from an earlier round of editing.
  popupComponent_ = nullptr;
  if (hooks_.EditModeChanged) hooks_.EditModeChanged(on);
}

TBox TPageEditor::PanelBox(TMyPanel& panel) const {
  TMyPanel* page = pages_.CurrentPage;
  // The box comes from the best source there is: the page area for the page itself, the computed
  // alignment for a panel laid out now, and the stored layout for one that the alignment did not
  // reach.
  if (&panel == page) return pageArea_;
  std::optional<TBox> found;
  if (page && page->Visible) {
    AlignModules(*page, pageArea_, [&](TPageModule& m, const TBox& box) {
      if (&m == &panel) found = box;
    });
  }
  if (found) return *found;
  const TModuleLayout* layout = LayoutOf(panel);
  return layout ? TBox{layout->Left, layout->Top, layout->Width, layout->Height} : TBox{};
}

TPageModule* TPageEditor::EditTargetAt(int32_t x, int32_t y) const {
  TMyPanel* page = pages_.CurrentPage;
  if (!page || !page->Visible) return nullptr;
  const auto inside = [&](const TBox& b) {
    // The right and bottom edges are exclusive: a box from 0 with width 100 holds x = 99 but not
    // 100, so two adjoining boxes never both claim a point.
    return x >= b.Left && y >= b.Top && x < b.Left + b.Width && y < b.Top + b.Height;
  };
  TPageModule* target = page;
  // Parents come before their children: the last box that holds the point is innermost.
  AlignModules(*page, pageArea_, [&](TPageModule& m, const TBox& box) {
    if (!inside(box)) return;
    // A web browser is a target of its own; other modules leave the click to the panel below them.
    if (m.Kind() == kKindPanel || m.Kind() == kKindWebBrowser) target = &m;
  });
  // A panel without the editing menu passes the click to the panel under it.
  while (TMyPanel* panel = AsPanel(target)) {
    const TModuleLayout* layout = LayoutOf(*panel);
    const bool carriesMenu = panel->Canfocusd || panel->Parent == &pages_.Form() ||
                             (layout && layout->PopupMenu == kPageEditMenuName);
    if (carriesMenu || !panel->Parent) break;
    target = panel->Parent;
  }
  return target;
}

bool TPageEditor::Editable(const TPageModule* target) const {
  return target && target != &pages_.Form() && IsInForm(target, pages_);
}

void TPageEditor::Changed(TPageModule& near) {
  // The page is found by climbing from near, so near must still hang in the tree. After a merge or
  // a cut the parent is passed, not the module that was removed.
  if (TMyPanel* page = PageOf(near, pages_)) RenumberFocusOrder(*page);
  if (hooks_.PageChanged) hooks_.PageChanged();
}

bool TPageEditor::Run(TPageEditCommand command, int tag) {
  // The menu's target is good for this one command: a short-cut after a merge must not
  // reach the panel the merge freed.
  TPageModule* target = popupComponent_;
  popupComponent_ = nullptr;
  // Leaving and saving need no target, so they are dealt with before the target is checked.
  switch (command) {
    case TPageEditCommand::kLeave:
      SetPageEditMode(false);
      return true;
    case TPageEditCommand::kSave:
      if (hooks_.SavePage) hooks_.SavePage();
      return true;
    default:
      break;
  }
  if (!Editable(target)) return false;
  TMyPanel* panel = AsPanel(target);
  switch (command) {
    // Splitting gets the target as it is, because it can fall back on the active panel, and hiding
    // can turn to the holding panel. The other commands need a panel and return false without one.
    case TPageEditCommand::kSplitLeftRight: return SplitActivePanel(target, 0);
    case TPageEditCommand::kSplitTopBottom: return SplitActivePanel(target, 1);
    case TPageEditCommand::kMerge: return panel && MergePanel(*panel);
    case TPageEditCommand::kDelete: return panel && DeleteModules(*panel);
    case TPageEditCommand::kFocus: return panel && SetFocusable(*panel, tag == 1);
    case TPageEditCommand::kHide: return ToggleHidden(*target);
    default: return panel && InsertModule(*panel, command, tag);
  }
}

bool TPageEditor::SplitActivePanel(TPageModule* sender, int direction) {
  TMyPanel* panel = AsPanel(sender);
  // A target that is no panel, such as a web browser, leads to the active panel instead. Editable
  // then checks that pointer, which may be null or out of date.
  if (!panel) panel = pages_.ActivePanel;
  if (!panel || !Editable(panel)) return false;
  return SplitPanel(*panel, direction, 2);
}

bool TPageEditor::SplitPanel(TMyPanel& panel, int direction, int parts) {
  if (direction != 0 && direction != 1) return false;
  if (!Editable(&panel)) return false;
  parts = std::max(parts, 1);
  // Measured before the children are taken out, while the panel is still laid out as the user sees
  // it.
  const TBox box = PanelBox(panel);
  TMyPanel* active = pages_.ActivePanel;
  // Take hands over ownership, so this vector keeps the modules alive between leaving the panel
  // and entering its first part. Taking child 0 each time keeps their order.
  std::vector<std::unique_ptr<TPageModule>> moved;
  while (panel.ChildCount() > 0) moved.push_back(panel.Take(panel.Child(0)));
  // The panel becomes a mere container; from now on its two new parts take the focus.
  panel.Canfocusd = false;

  std::unique_ptr<TLayoutPanel> first;
  if (direction == 1) {
    // Only the first part is cut to size: with a height of 600 and 2 parts it gets 300, with 3
    // parts 200. The client panel added last fills the rest, so there are two panels whatever
    // parts says.
    first = MakePanel(pages_, kAlignTop, {0, 0, box.Width, std::max(1, box.Height / parts)}, true);
  } else {
    first = MakePanel(pages_, kAlignLeft, {0, 0, std::max(1, box.Width / parts), box.Height}, true);
  }
  for (auto& child : moved) first->Add(std::move(child));
  // MakePanel gave the new panel the caption of an empty one; with modules moved in, that text no
  // longer applies.
  if (!moved.empty()) first->Caption.clear();
  panel.Add(std::move(first));
  if (direction == 1) {
    panel.Add(MakeSplitter(pages_, kAlignTop, {0, box.Height, 1, 3}, kEditSplitterColor));
  } else {
    panel.Add(MakeSplitter(pages_, kAlignLeft, {2, 0, 3, box.Height}, kEditSplitterColor));
  }
  panel.Add(MakePanel(pages_, kAlignClient, Inner(box), true));
  // Moving the modules does not change which panel is active.
  if (active && IsInForm(active, pages_)) pages_.ActivePanel = active;
  Changed(panel);
  return true;
}

bool TPageEditor::MergePanel(TMyPanel& panel) {
  // Only a panel inside another panel merges: a page lies on the form, whose other
  // children are the window's own controls.
  TMyPanel* parent = panel.Parent;
  if (!Editable(&panel) || !parent || parent == &pages_.Form()) return false;
  if (pages_.CurrentPage) CloseChartHints(*pages_.CurrentPage);
  // Removes the siblings one at a time, starting anew after each, because a removal shifts the
  // indexes. The result of Take is dropped, which destroys the sibling and all it holds.
  while (parent->ChildCount() > 1) {
    for (size_t i = 0; i < parent->ChildCount(); ++i) {
      if (&parent->Child(i) != &panel) {
        parent->Take(parent->Child(i));
        break;
      }
    }
  }
  // The active panel may have gone with the siblings. The pointer is kept as a bare address and
  // put back only if IsInForm still finds it.
  TMyPanel* active = pages_.ActivePanel;
  while (panel.ChildCount() > 0) parent->Add(panel.Take(panel.Child(0)));
  // The emptied panel is destroyed here, so the reference must not be used after this line and
  // Changed gets the parent.
  parent->Take(panel);
  if (active && IsInForm(active, pages_)) pages_.ActivePanel = active;
  Changed(*parent);
  return true;
}

bool TPageEditor::FillChartStack(TMyPanel& panel, int n) {
  if (!Editable(&panel) || n < 1) return false;
  n = std::min(n, kMaxChartStack);
  CloseChartHints(panel);
  panel.Clear();
  panel.Canfocusd = true;
  const TBox box = PanelBox(panel);
  // n top panels and the innermost client panel share the height, which makes n + 1 charts: for n
  // = 3 and a height of 400 each top panel gets 100.
  const int32_t part = std::max(1, box.Height / (n + 1));
  TMyPanel* current = &panel;
  for (int i = 0; i < n; ++i) {
    auto top = MakePanel(pages_, kAlignTop, {0, 0, box.Width, part}, false);
    top->Layout.Tag = 1;
    top->Caption.clear();
    current->Add(std::move(top));
    current->Add(MakeSplitter(pages_, kAlignTop, {2, 1, 1, 3}, kBlack));
    auto client = MakePanel(pages_, kAlignClient, Inner(box), false);
    client->Caption.clear();
    // The next round builds inside the client panel just added, so the stack is nested rather than
    // a row of siblings.
    current = &current->Add(std::move(client));
  }
  // Every empty panel gets a chart, depth first; the first three show price, volume and
  // open interest.
  int charts = 0;
  const int32_t code = CurrentCode();
  std::function<void(TMyPanel&)> fill = [&](TMyPanel& p) {
    if (p.ChildCount() == 0) {
      const TModuleLayout* layout = LayoutOf(p);
      // Of the client panels only the innermost one is empty, so just the bottom chart of the
      // stack gets NumbHoriz.
      const bool client = layout && layout->Align == kAlignClient;
      const std::string set = charts < 3 ? kStackSets[charts] : "";
      AddChart(pages_, p, PanelBox(p), kDispKLine, charts == 0, client, set, code);
      ++charts;
      return;
    }
    for (size_t i = 0; i < p.ChildCount(); ++i) {
      if (TMyPanel* nested = AsPanel(&p.Child(i))) fill(*nested);
    }
  };
  fill(panel);
  Changed(panel);
  return true;
}

bool TPageEditor::DeleteModules(TMyPanel& panel) {
  if (!Editable(&panel)) return false;
  // The hint windows are closed while the charts still exist; after Clear there would be no chart
  // left to ask.
  CloseChartHints(panel);
  panel.Clear();
  Changed(panel);
  return true;
}

bool TPageEditor::SetFocusable(TMyPanel& panel, bool focusable) {
  // The page's count of focusable panels follows real changes only.
  if (!Editable(&panel) || panel.Canfocusd == focusable) return false;
  panel.Canfocusd = focusable;
  // The stored value follows the live flag, so the next save keeps the choice.
  if (TLayoutPanel* stored = dynamic_cast<TLayoutPanel*>(&panel)) stored->Layout.Settings.SetBool("Canfocusd", focusable);
  Changed(panel);
  return true;
}

bool TPageEditor::ToggleHidden(TPageModule& target) {
  TMyPanel* panel = AsPanel(&target);
  // A module that is no panel is not hidden alone: the panel holding it is, with everything else
  // in it.
  if (!panel) panel = target.Parent;
  // A page's visibility is the page switch's; hiding it here would blank the window.
  if (!panel || !Editable(panel) || panel->Parent == &pages_.Form()) return false;
  panel->Visible = !panel->Visible;
  Changed(*panel);
  return true;
}

bool TPageEditor::InsertModule(TMyPanel& panel, TPageEditCommand command, int tag) {
  using C = TPageEditCommand;
  if (!Editable(&panel)) return false;
  if (command == C::kChartStack) return FillChartStack(panel, tag);
  // Tags are checked before the panel is cleared, so a refused command leaves its contents alone.
  // The tables indexed by tag further down rely on these ranges.
  if (command == C::kQuoteTable && (tag < 1 || tag > 4)) return false;
  if (command == C::kChart && (tag < 1 || tag > 6)) return false;
  switch (command) {
    case C::kTickList:
    case C::kTradeStats:
    case C::kQuoteTable:
    case C::kChart:
    case C::kLabelBoard:
    case C::kSimpleLabel:
    case C::kNewsText:
    case C::kNewsList:
    case C::kWebBrowser:
      break;
    default:
      return false;
  }
  CloseChartHints(panel);
  panel.Clear();
  panel.Caption.clear();
  const TBox box = PanelBox(panel);
  const TBox fill = Inner(box);
  const int32_t code = CurrentCode();
  const auto add = [&](int kind, int32_t align, const TBox& at,
                       const std::vector<std::pair<std::string, int32_t>>& integers = {}) -> TLayoutModule& {
    return panel.Add(MakeModule(pages_, kind, MakeLayout(kind, align, at, integers)));
  };
  // In a panel lower than the strip, say 15 high, the top is held at 0 instead of going to -5.
  const TBox bottomStrip{0, std::max(0, box.Height - kBottomStripHeight), box.Width, kBottomStripHeight};

  switch (command) {
    case C::kTickList:
      add(kKindAcceptList, kAlignClient, fill).SetModuleCode(code);
      break;
    case C::kTradeStats:
      add(kKindPricesStats, kAlignClient, fill).SetModuleCode(code);
      break;
    case C::kLabelBoard:
      add(kKindLabelGraph, kAlignClient, fill).SetModuleCode(code);
      break;
    case C::kSimpleLabel:
      add(kKindSimpleLabel, kAlignBottom, bottomStrip).SetModuleCode(code);
      break;
    case C::kNewsText:
      add(kKindNewsMemo, kAlignClient, fill);
      break;
    case C::kWebBrowser:
      add(kKindWebBrowser, kAlignClient, fill);
      break;
    case C::kQuoteTable: {
      // Tag 1: the quote table with its block tabs; 2..4: the tick, day-bar and
      // minute-bar lists.
      static constexpr int32_t kModes[] = {0, 4, 2, 0, 1};
      // Tags 1 to 4 give the grid types 4, 2, 0 and 1; entry 0 only fills the place of a tag that
      // can't occur here.
      const int32_t mode = kModes[tag];
      std::vector<std::pair<std::string, int32_t>> keys = {{"Gridtype", mode}, {"MixDisp", 1}};
      if (tag == 1) {
        keys.insert(keys.end(), {{"GridLineType", 1}, {"Fixedcolor", 0}, {"SelectedRowColor", 0}});
      }
      TLayoutModule& grid = add(kKindPricesGrid, kAlignClient, fill, keys);
      TQuoteUpdateItem item{};
      item.CodeIndex = code;
      // The grid gets its instrument through the page command for a code change, not through
      // SetModuleCode as the simpler modules do.
      grid.PageCommand(pcCodeChange, item);
      panel.Canfocusd = true;
      if (tag == 1) {
        TLayoutModule& tabs = add(kKindTabSet, kAlignBottom, bottomStrip, {{"TabType", 0}});
        channel::ListFileNames("cfg\\*.Sel", &tabs.Layout.Tabs);
        // With no files found the strip stays without tabs, and neither index nor name is set.
        if (!tabs.Layout.Tabs.empty()) {
          tabs.Layout.TabIndex = 0;
          tabs.Layout.SelectedTab = tabs.Layout.Tabs.front();
        }
      }
      break;
    }
    case C::kChart: {
      const bool kLine = tag == 2 || tag == 5 || tag == 6;
      // Both tables are read by tag: tag 2 gives display type 3 with the set "K线", tag 5 type 3
      // with "成交量", and tag 4 type 2 with no set. Entry 0 is not used.
      static constexpr int32_t kDisp[] = {0, 0, kDispKLine, 1, 2, kDispKLine, kDispKLine};
      static constexpr const char* kSets[] = {"", "", "K线", "", "", "成交量", "持仓量"};
      // The chart shows slot 14 of the code table; a shorter table has no such slot.
      const int32_t chartCode = channel::CodeCount > kSingleChartCode ? kSingleChartCode : code;
      const bool numbHoriz = LayoutOf(panel) ? LayoutOf(panel)->Align == kAlignClient : true;
      TLayoutModule& chart =
          AddChart(pages_, panel, box, kDisp[tag], tag == 1 || tag == 2, numbHoriz, kSets[tag], chartCode);
      if (kLine) {
        // The clearing walk can also reach the chart just added, so the flag is set on it
        // afterwards; in the other order the new chart would lose it again.
        if (pages_.CurrentPage) ClearKLineNumbHoriz(*pages_.CurrentPage);
        SetChartBool(chart, "NumbHoriz", true);
      }
      break;
    }
    case C::kNewsList: {
      TLayoutModule& tabs = add(kKindTabSet, kAlignBottom, bottomStrip, {{"TabType", 3}});
      channel::ListFileNames("news\\*.fl", &tabs.Layout.Tabs);
      if (!tabs.Layout.Tabs.empty()) {
        tabs.Layout.TabIndex = 0;
        tabs.Layout.SelectedTab = tabs.Layout.Tabs.front();
      }
      TLayoutModule& list = add(kKindNewsList, kAlignClient, fill);
      panel.Canfocusd = true;
      std::vector<std::string> lines;
      // A plain file within the news list's bound: a pipe in its place would hold the
      // page for ever.
      const std::string dir =
          platform::ReadWholeFile(platform::AppPath("News\\Dir.txt"), kMaxNewsDirBytes).value_or(std::string{});
      // The bytes are split before they are decoded, which GBK allows because a line feed is never
      // the second byte of a character. A final line feed adds no empty line, as start then equals
      // the size.
      for (size_t start = 0; start < dir.size();) {
        size_t end = dir.find('\n', start);
        if (end == std::string::npos) end = dir.size();
        std::string line = dir.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(platform::GbkToUtf8(line));
        start = end + 1;
      }
      // The end of the file is kept: of 25 lines the first 5 are dropped. The test ahead of it
      // keeps the iterator arithmetic within a shorter list.
      if (lines.size() > kNewsListLines) lines.erase(lines.begin(), lines.end() - kNewsListLines);
      list.ReloadHeadlines(lines);
      if (hooks_.RequestNewsMenu) hooks_.RequestNewsMenu();
      break;
    }
    default:
      break;
  }
  Changed(panel);
  return true;
}

bool TPageEditor::CutModule(TPageModule* control) {
  // Only a module of a page: never a page itself, the page shown or the form.
  if (!Editable(control) || control->Parent == &pages_.Form() || control == pages_.CurrentPage) return false;
  TMyPanel* parent = control->Parent;
  if (!parent) return false;
  if (TMyPanel* panel = AsPanel(control)) CloseChartHints(*panel);
  cut_ = parent->Take(*control);  // a module cut before and never pasted goes now
  // The hook runs once the module is out of the tree and owned by cut_, and before the page is
  // reported as changed.
  if (hooks_.SetAside) hooks_.SetAside(*cut_);
  Changed(*parent);
  return true;
}

bool TPageEditor::PasteModule() {
  if (!cut_) return false;
  TMyPanel* target = pages_.ActivePanel && IsInForm(pages_.ActivePanel, pages_) ? pages_.ActivePanel
                                                                                 : pages_.CurrentPage;
  // The cut module is outside the tree, so a live target can't lie inside it.
  if (!target || !IsInForm(target, pages_)) return false;
  // Ownership passes to the target, so cut_ is empty again and a second paste returns false until
  // something else is cut.
  TPageModule& pasted = target->Add(std::move(cut_));
  Changed(pasted);
  return true;
}

}  // namespace qerno::mainwin
