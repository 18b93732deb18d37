/*
 * Turns the panel tree of the current page into a tree of layout nodes and hands it to a layout
 * store. SavePage settles the name first, then has BuildLayoutTree walk the live panels through
 * the recursive BuildChildren, and touches the store only once that tree is complete. The walk
 * reads each module's layout record, and for panels it also writes to it: HelpContext carries the
 * height percentage for a later resize. For a file store, SavePage finally records an instrument
 * and period for pages that are not built in.
 */
#include "mainwin/pages/page_save.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mainwin/current_instrument.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"

namespace qerno::mainwin {

namespace {

// A part larger than its holder is the whole holder: the loader takes percentages of at
// most 100 only, and the resize would give the panel more than its holder has.
int32_t Percent(int part, int whole) {
  // The cast comes before the division, since an integer division would give 0 for any part
  // smaller than the whole. A height of 300 in a holder of 768 is 39.06, so 39; 900 in 768 is
  // 117.19, cut to 100. The whole must not be zero, which BuildChildren checks before it calls.
  const double p = std::round(static_cast<double>(part) / whole * 100.0);
  return static_cast<int32_t>(std::clamp(p, 0.0, 100.0));
}

// The kind's keys as the savers write them, in order.
struct TSavedKey {
  const char* name;     // as written
  const char* setting;  // the loaded key it comes from
  TKindKey::Type type;
};

std::vector<TSavedKey> SavedKeys(int kind) {
  using T = TKindKey::Type;
  switch (kind) {
    case kKindEasyGraph:
      // PeriodType is the one key whose loaded spelling differs (periodType), which is why a saved
      // key carries two names.
      return {{"MarketID", "MarketID", T::kInteger}, {"MainPic", "MainPic", T::kBool},
              {"DispType", "DispType", T::kInteger}, {"PeriodType", "periodType", T::kInteger},
              {"NumbHoriz", "NumbHoriz", T::kBool},  {"ZBNAME", "ZBNAME", T::kString}};
    case kKindPricesGrid:
      return {{"Gridtype", "Gridtype", T::kInteger},
              {"Titlename", "Titlename", T::kString},
              {"FontSize", "FontSize", T::kInteger},
              {"RowHeight", "RowHeight", T::kInteger},
              {"ColWidth", "ColWidth", T::kInteger},
              {"GridLineType", "GridLineType", T::kInteger},
              {"Fixedcolor", "Fixedcolor", T::kInteger},
              {"color", "color", T::kInteger},
              {"SelectedRowColor", "SelectedRowColor", T::kInteger},
              {"NetLineColor", "NetLineColor", T::kInteger},
              {"MixDisp", "MixDisp", T::kBool}};
    case kKindAcceptList:
      return {{"MarketID", "MarketID", T::kInteger}, {"ShowName", "ShowName", T::kBool}};
    case kKindPanel:
      return {{"Canfocusd", "Canfocusd", T::kBool}};
    case kKindSplitter:
      return {{"color", "color", T::kInteger}};
    case kKindTabSet:
      return {{"TabType", "TabType", T::kInteger}};
    case kKindSimpleLabel:
    case kKindPricesStats:
      return {{"MarketID", "MarketID", T::kInteger}};
    // Kinds without a case, such as the label board or the headline list, save only the common
    // keys that BuildChildren sets for every module.
    default:
      return {};
  }
}

// The loader's default of a key of a kind.
TKindKey DefaultOf(int kind, std::string_view setting) {
  for (const TKindKey& k : KindKeys(kind)) {
    if (std::string_view(k.name) == setting) return k;
  }
  // A key the loader has no entry for falls back to 0, false or an empty text, depending on how it
  // is read.
  return {"", TKindKey::Type::kInteger, 0, "", false};
}

bool BuildChildren(TMyPanel& panel, int holderWidth, int holderHeight, bool fileStore, TLayoutNode& out,
                   int depth, std::string* error) {
  if (depth > kMaxLayoutDepth) {
    if (error) *error = "页面嵌套过深";
    return false;
  }
  // The serials start again in each panel, because every recursive call has its own counters. The
  // third quote table of a panel is 4 * 100 + 2 = 402, and a nested panel's first one is 400
  // again.
  std::array<int, kModuleKindCount> counters{};
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& module = panel.Child(i);
    const int kind = module.Kind();
    // Named modules are left out together with everything below them, and use up no serial.
    if (!module.Name.empty() || kind < 0 || kind >= kModuleKindCount) continue;
    int& counter = counters[static_cast<size_t>(kind)];
    // The last number of kind 4 is 499; one more would be 500, the first tick list. Failing here
    // ends the whole save, not just this panel.
    if (counter >= kMaxModulesPerKind) {
      if (error) *error = "同类模块超过100个，页面不能保存";
      return false;
    }
    TLayoutNode node;
    node.Number = kind * 100 + counter;
    node.Name = std::to_string(node.Number);
    TModuleLayout fallback;
    TModuleLayout* layout = LayoutOf(module);
    if (!layout) layout = &fallback;
    TLayoutValues& v = node.Values;
    v.SetInteger("left", layout->Left);
    v.SetInteger("TOP", layout->Top);
    v.SetInteger("height", layout->Height);
    v.SetInteger("width", layout->Width);
    v.SetString("name", "");
    v.SetInteger("Align", layout->Align);
    v.SetBool("Visible", module.Visible || module.HiddenWithBoards);
    for (const TSavedKey& key : SavedKeys(kind)) {
      // A setting missing from the module's record is written out with the loader's default, so
      // the saved page states every key of its kind.
      const TKindKey def = DefaultOf(kind, key.setting);
      switch (key.type) {
        case TKindKey::Type::kInteger:
          v.SetInteger(key.name, layout->Settings.ReadInteger(key.setting, def.def));
          break;
        case TKindKey::Type::kBool:
          v.SetBool(key.name, layout->Settings.ReadBool(key.setting, def.def != 0));
          break;
        case TKindKey::Type::kString:
          v.SetString(key.name, layout->Settings.ReadString(key.setting, def.defText));
          break;
      }
    }
    if (kind == kKindPanel) {
      auto& nested = static_cast<TMyPanel&>(module);
      if (auto* own = LayoutOf(module)) {
        // The panel's live flag is set after the loop above, so it takes the place of the value
        // from the loaded settings.
        v.SetBool("Canfocusd", nested.Canfocusd);
        // Cleared first, so that a panel which no longer qualifies does not keep the percentage of
        // an earlier save.
        own->HelpContext = 0;
        // A holder without height or width gives no percentage.
        if (fileStore && (own->Align == 1 || own->Align == 2) && PanelHasChart(nested) && holderHeight > 0 &&
            holderWidth > 0) {
          const int32_t p = Percent(own->Height, holderHeight);
          // The stored percentages are at least 1, while HelpContext keeps the unraised value: a
          // height of 2 in 768 rounds to 0, is stored as 1 and leaves HelpContext at 0.
          v.SetInteger("BFB_H", std::max<int32_t>(1, p));
          v.SetInteger("BFB_W", std::max<int32_t>(1, Percent(own->Width, holderWidth)));
          own->HelpContext = p;
        }
        // Percentages are relative to the direct holder, not to the page, so the panel's own size
        // is passed down.
        if (!BuildChildren(nested, own->Width, own->Height, fileStore, node, depth + 1, error)) return false;
      } else if (!BuildChildren(nested, 0, 0, fileStore, node, depth + 1, error)) {
        return false;
      }
    }
    out.Children.push_back(std::move(node));
    ++counter;
  }
  return true;
}

}  // namespace

// Only nested panels are tested for visibility: a hidden chart still counts, a chart inside a
// hidden nested panel does not.
bool PanelHasChart(const TMyPanel& panel) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    const TPageModule& m = panel.Child(i);
    if (m.Kind() == kKindEasyGraph) return true;
    if (m.Kind() == kKindPanel && m.Visible) {
      if (const auto* nested = dynamic_cast<const TMyPanel*>(&m); nested && PanelHasChart(*nested)) return true;
    }
  }
  return false;
}

std::optional<TLayoutNode> BuildLayoutTree(TMyPanel& panel, int holderWidth, int holderHeight, bool fileStore,
                                           std::string* error) {
  TLayoutNode root;
  // A failed walk leaves a partly filled root, which is dropped here. The root itself gets no
  // number or values; it only holds the page's children.
  if (!BuildChildren(panel, holderWidth, holderHeight, fileStore, root, 0, error)) return std::nullopt;
  return root;
}

std::string SaveScreenSet(const TLayoutStore& store, const TSaveContext& context) {
  // One large side is enough: 1280 by 720 goes to "1024*768", while 800 by 600 keeps the set from
  // the context.
  if (store.IsFileStore() && (context.ScreenWidth > 1023 || context.ScreenHeight > 767)) return "1024*768";
  return context.ScreenSetName;
}

bool WriteSelfPageInfo(const std::string& name, int32_t code, int32_t periodType, int32_t periodDay) {
  const std::string trimmed(name);
  // The name is only tested for being blank; the section is written under the name as given.
  if (trimmed.find_first_not_of(" \t") == std::string::npos) return false;
  platform::IniFile ini(platform::AppPath(kSelfPageInfoFile));
  return ini.WriteInteger(name, "Codeindex", code) && ini.WriteInteger(name, "KLinePeriodType", periodType) &&
         ini.WriteInteger(name, "KLinePeriodDay", periodDay);
}

TSaveResult SavePage(TPageSystem& pages, TLayoutStore& store, const TSaveContext& context,
                     TSaveDialogs& dialogs) {
  TSaveResult result;
  TMyPanel* page = pages.CurrentPage;
  if (!page) {
    result.outcome = TSaveOutcome::kCancelled;
    return result;
  }
  const bool fileStore = store.IsFileStore();
  // Refused before page editing is left, so the page stays in the state the user had it in.
  if (fileStore && context.ViewCombinationUsed && page->Caption == "K线") {
    dialogs.Information("使用视图组合功能后K线页面不允许保存！");
    result.outcome = TSaveOutcome::kRefused;
    return result;
  }
  dialogs.LeavePageEditing();

  std::string name = page->Caption;
  if (name.empty()) {
    const auto answer = dialogs.AskPageName();
    if (!answer || answer->empty()) {
      result.outcome = TSaveOutcome::kCancelled;
      return result;
    }
    // A name the page list could not give back, or that can't be a folder, is refused
    // before the page takes it.
    if (!IsStorablePageName(*answer)) {
      dialogs.Information("页面名称不能使用: " + *answer);
      result.outcome = TSaveOutcome::kRefused;
      return result;
    }
    name = *answer;
    // The page keeps the typed name even when a later step of the save fails.
    page->Caption = name;
  }
  result.pageName = name;
  // Covers pages that already had a caption; a name typed just now has passed this test.
  if (!IsStorablePageName(name)) {
    result.outcome = TSaveOutcome::kRefused;
    result.error = "页面名称不能使用: " + name;
    return result;
  }

  // Everything is checked before the store changes.
  auto tree = BuildLayoutTree(*page, context.PageWidth, context.PageHeight, fileStore, &result.error);
  if (!tree) {
    result.outcome = TSaveOutcome::kFailed;
    return result;
  }
  const auto number = store.PageNumber(name);
  if (!number) {
    result.outcome = TSaveOutcome::kFailed;
    result.error = "页面编号已用完";
    return result;
  }
  if (!store.ReplaceLayout(name, SaveScreenSet(store, context), *tree, &result.error)) {
    result.outcome = TSaveOutcome::kFailed;
    return result;
  }
  // The page list is written after the layout, so a layout the store refuses returns before its
  // page is entered in the list.
  if (!store.WritePageNumber(name, *number)) {
    result.outcome = TSaveOutcome::kFailed;
    result.error = "页面列表写入失败";
    return result;
  }
  if (fileStore && !IsBuiltInPageName(name)) {
    if (dialogs.AskYesNo("提示", "您需要保存 " + name + " 中的品种与周期吗？")) {
      WriteSelfPageInfo(name, context.CurrentCodeIndex, context.CurrentPeriodKind, context.CurrentPeriodLength);
    } else {
      // Answering no still writes the section, with -1 in all three keys, which replaces an
      // instrument and period kept by an earlier save.
      WriteSelfPageInfo(name, -1, -1, -1);
    }
  }
  dialogs.Information("页面保存成功！");
  result.outcome = TSaveOutcome::kSaved;
  return result;
}

}  // namespace qerno::mainwin
