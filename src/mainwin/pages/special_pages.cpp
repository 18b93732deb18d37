#include "mainwin/pages/special_pages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <span>
#include <vector>

#include "charts/indicator_set.h"
#include "mainwin/pages/chart_module.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/folder_ops.h"
#include "mainwin/pages/page_archive.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace fs = std::filesystem;

namespace {

constexpr char kSetExtension[] = ".zb";
constexpr char kVisibleExtension[] = ".Visible";

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A chart whose bound lines go beside its module file, and the set name it is saved under.
struct TBoundChart {
  TChartModule* chart;
  fs::path folder;  // relative to the layout folder
  std::string setName;
};

// Walks a panel and the tree BuildLayoutTree made of it side by side (the same modules in
// the same order), giving every real chart a set name of its own within its folder: two
// charts of one folder under one name would share one file, and a stored name with path
// characters would reach outside the folder.
void BindChartSets(TMyPanel& panel, TLayoutNode& tree, const fs::path& folder, std::vector<TBoundChart>& out) {
  std::set<std::string> used;
  size_t next = 0;
  for (size_t i = 0; i < panel.ChildCount() && next < tree.Children.size(); ++i) {
    TPageModule& module = panel.Child(i);
    const int kind = module.Kind();
    if (!module.Name.empty() || kind < 0 || kind >= kModuleKindCount) continue;
    TLayoutNode& node = tree.Children[next++];
    if (kind == kKindPanel) {
      if (auto* nested = dynamic_cast<TMyPanel*>(&module)) BindChartSets(*nested, node, folder / node.Name, out);
      continue;
    }
    auto* chart = dynamic_cast<TChartModule*>(&module);
    if (!chart) continue;
    std::string name = node.Values.ReadString("ZBNAME", "");
    if (name.empty() || !charts::IsSafeSetName(name) || used.count(Lower(name))) {
      const std::string base = name.empty() || !charts::IsSafeSetName(name) ? node.Name : name + "_" + node.Name;
      name = base;
      for (int n = 1; used.count(Lower(name)); ++n) name = base + "_" + std::to_string(n);
    }
    used.insert(Lower(name));
    node.Values.SetString("ZBNAME", name);
    out.push_back({chart, folder, name});
  }
}

// The chart's lines as a set file and its visibility list; a chart holds at most the 256
// lines the file has room for, and more are cut there so the count never runs past the
// records.
bool WriteBoundSet(const TBoundChart& bound, const fs::path& layoutFolder) {
  const fs::path folder = layoutFolder / bound.folder;
  const auto setFile = charts::LayoutSetPath(folder, bound.setName, kSetExtension);
  const auto visibleFile = charts::LayoutSetPath(folder, bound.setName, kVisibleExtension);
  if (!setFile || !visibleFile) return false;
  std::vector<charts::TIndicatorLine> lines = bound.chart->Graph.IndicatorLines();
  if (lines.size() > static_cast<size_t>(charts::kMaxSetLines)) lines.resize(charts::kMaxSetLines);
  std::vector<bool> visible;
  const auto& series = bound.chart->Graph.Series;
  for (int i = 0; i < series.Count() && visible.size() < lines.size(); ++i) {
    visible.push_back(series.GetItem(i).Visible());
  }
  return charts::WriteIndicatorSetFile(*setFile, lines) && charts::WriteSetVisibility(*visibleFile, visible);
}

}  // namespace

std::string ProposedSpecialPageName(std::string_view caption) {
  if (caption.find(kSpecialPageSuffix) != std::string_view::npos) return std::string(caption);
  return std::string(caption) + kSpecialPageSuffix;
}

std::optional<std::string> SpecialPageNameError(std::string_view text) {
  if (text.empty()) return std::string(kEmptyNameText);
  const std::string_view trimmed = channel::TrimText(text);
  if (IsBuiltInPageName(text) || IsBuiltInPageName(trimmed)) return std::string(kBuiltInNameText);
  // Blanks only pass: the save itself trims them away and writes nothing.
  if (!trimmed.empty() && !IsStorablePageName(trimmed)) return "页面名称不能使用: " + std::string(trimmed);
  return std::nullopt;
}

TSaveResult SaveSpecialPage(TPageSystem& pages, TFileLayoutStore& store, const TSaveContext& context,
                            const TSpecialPageRequest& request, TSaveDialogs& dialogs) {
  TSaveResult result;
  const std::string name(channel::TrimText(request.Name));
  result.pageName = name;
  if (name.empty() || IsBuiltInPageName(name) || !pages.CurrentPage) {
    result.outcome = TSaveOutcome::kCancelled;
    return result;
  }
  // The name becomes a key of the page list and a folder: one that either can't hold
  // stops here, before anything is deleted or written.
  if (!IsStorablePageName(name)) {
    result.outcome = TSaveOutcome::kRefused;
    result.error = "页面名称不能使用: " + name;
    return result;
  }
  dialogs.LeavePageEditing();

  // The set name written, as a copy: the window keeps the set name it loads from.
  const std::string screenSet = SaveScreenSet(store, context);
  auto tree = BuildLayoutTree(*pages.CurrentPage, context.PageWidth, context.PageHeight, true, &result.error);
  if (!tree) return result;
  std::vector<TBoundChart> bound;
  if (request.BindIndicator) BindChartSets(*pages.CurrentPage, *tree, fs::path(), bound);
  const auto number = store.PageNumber(name);
  if (!number) {
    result.error = "页面编号已用完";
    return result;
  }
  const auto folder = store.LayoutFolder(name, screenSet);
  // The set's folder is replaced whole: modules of an earlier save under the name go with
  // it, and the folders of other screen sets stay.
  if (!folder || !store.ReplaceLayout(name, screenSet, *tree, &result.error)) return result;

  for (const TBoundChart& b : bound) {
    if (!WriteBoundSet(b, *folder)) {
      result.error = "指标保存失败: " + b.setName;
      return result;
    }
  }
  if (request.BindCode || request.BindPeriod) {
    platform::IniFile sel(*folder / kSelfPageInfoSel);
    const bool written =
        sel.WriteInteger(name, "Codeindex", request.BindCode ? context.CurrentCodeIndex : -1) &&
        sel.WriteInteger(name, "KLinePeriodType", request.BindPeriod ? context.CurrentPeriodKind : -1) &&
        sel.WriteInteger(name, "KLinePeriodDay", request.BindPeriod ? context.CurrentPeriodLength : -1);
    if (!written) {
      result.error = "页面品种周期写入失败";
      return result;
    }
  }
  if (!store.WritePageNumber(name, *number)) {
    result.error = "页面列表写入失败";
    return result;
  }
  dialogs.Information("页面保存成功！");
  result.outcome = TSaveOutcome::kSaved;
  return result;
}

TDeleteOutcome DeleteStoredPage(TLayoutStore& store, std::string_view name, std::string_view screenSet,
                                bool builtInPageOnScreen) {
  if (store.IsFileStore()) {
    if (builtInPageOnScreen) return TDeleteOutcome::kReserved;
    if (name.empty()) return TDeleteOutcome::kNothing;
    if (!IsStorablePageName(name)) return TDeleteOutcome::kRefused;
    auto& files = static_cast<TFileLayoutStore&>(store);
    platform::IniFile list(platform::PathBelow(files.ProgramFolder(), kPageListFile));
    list.DeleteKey(kPageListSection, name);
    // The page's own folder goes with it (exactly that folder: the name is checked above),
    // so that a later page of the name starts clean.
    if (const auto folder = PageFolderBelow(platform::PathBelow(files.ProgramFolder(), kLayoutFolderName), name)) {
      DeleteFolderTree(*folder, true);
    }
    return TDeleteOutcome::kDeleted;
  }
  if (name.empty()) return TDeleteOutcome::kNothing;
  // A name with a backslash would name another key of the registry.
  if (!IsStorablePageName(name) || !platform::IsSafeComponent(screenSet)) return TDeleteOutcome::kRefused;
  platform::Registry reg;
  const std::string key = std::string("\\") + kLayoutRegistryKey;
  if (reg.OpenKey(key, false)) reg.DeleteValue(name);
  reg.CloseKey();
  reg.DeleteKey(key + "\\" + std::string(name) + "\\" + std::string(screenSet));
  return TDeleteOutcome::kDeleted;
}

}  // namespace qerno::mainwin
