#include "pagemodules/tab_set.h"

#include <algorithm>

#include "mainwin/pages/block_tabs.h"
#include "mainwin/pages/page_command_rules.h"
#include "pagemodules/base_graph.h"
#include "pagemodules/module_switches.h"

namespace qerno::pagemodules {

// The main window acts on the chosen tab by the strip's tab type.
std::function<void(TMyTabSet&)> TMyTabSet::OnTabClick = [](TMyTabSet& tabSet) {
  if (const auto& handler = mainwin::TabStripClickHandler()) handler(tabSet);
};

TMyTabSet::TMyTabSet() : mainwin::TLayoutModule(mainwin::kKindTabSet) {}

TMyTabSet::~TMyTabSet() { SaveSettings(); }

uint16_t TMyTabSet::TabType() const {
  return static_cast<uint16_t>(Layout.Settings.ReadInteger("TabType", 0) & 0xFFFF);
}

int32_t TMyTabSet::FontSize() const {
  const int32_t size = Layout.Settings.ReadInteger("FontSize", -1);
  return size >= 1 && size <= 72 ? size : kTabFontMin;
}

void TMyTabSet::Changed() {
  if (OnChange) OnChange();
}

bool TMyTabSet::SetTabIndex(int32_t index) {
  if (index < -1 || index >= TabCount()) return false;
  if (index == Layout.TabIndex) return false;
  Layout.TabIndex = index;
  Layout.SelectedTab = index >= 0 ? Layout.Tabs[static_cast<size_t>(index)] : std::string();
  Changed();
  return true;
}

void TMyTabSet::ClickTab(int32_t index) {
  if (index < 0 || index >= TabCount()) return;
  SetTabIndex(index);
  if (OnTabClick) OnTabClick(*this);
}

void TMyTabSet::StepFontSize(bool up) {
  int32_t size = FontSize();
  if (up && size < kTabFontMax) {
    size += kTabFontStep;
    Layout.Height += kTabFontStep;
  } else if (!up && size > kTabFontMin) {
    size -= kTabFontStep;
    Layout.Height = std::max(0, Layout.Height - kTabFontStep);
  } else {
    SaveSettings();
    return;
  }
  Layout.Settings.SetInteger("FontSize", size);
  Layout.Settings.SetInteger("height", Layout.Height);
  Changed();
  SaveSettings();
}

void TMyTabSet::SaveSettings() const {
  const std::string& key = Layout.PageKey;
  const bool files = ModuleSwitches().FileSYSMode;
  const auto hasTab = [&](const std::string& name) {
    return !name.empty() && std::find(Layout.Tabs.begin(), Layout.Tabs.end(), name) != Layout.Tabs.end();
  };
  if (hasTab(LoadedTabName) || hasTab(kOwnListTab)) SaveModuleInteger(key, files, "SelIndex", Layout.TabIndex);
  if (files) {
    SaveModuleInteger(key, files, "FontSize", FontSize());
    SaveModuleInteger(key, files, "height", Layout.Height);
  }
}

void TMyTabSet::LayoutApplied() {
  // The loader gives no tab to a strip without tabs; an index from elsewhere is checked.
  if (Layout.TabIndex < -1 || Layout.TabIndex >= TabCount()) Layout.TabIndex = TabCount() > 0 ? 0 : -1;
  LoadedTabName = Layout.TabIndex >= 0 ? Layout.Tabs[static_cast<size_t>(Layout.TabIndex)] : std::string();
  Layout.SelectedTab = LoadedTabName;
  Changed();
}

void TMyTabSet::PageCommand(int command, const mainwin::TQuoteUpdateItem& item) {
  int32_t wanted = Layout.TabIndex;
  switch (command) {
    case mainwin::pcTabStep:
      wanted = mainwin::TabStepIndex(Layout.TabIndex, TabCount(), item.CodeIndex);
      break;
    case mainwin::pcSetTab:
      wanted = item.CodeIndex;
      break;
    case mainwin::pcLoadBlock:
      if (mainwin::LoadBlockDeselectsTab(item.CodeIndex)) SetTabIndex(-1);
      return;
    default:
      return;
  }
  // Moving the tab is a click on it, as the main window acts on the chosen tab. A tab set
  // by its number is chosen even when it is selected already: the tables beside it may
  // show another list (a block of the menu, the ranking list), and the command asks for
  // this tab's.
  const bool moved = wanted >= 0 && SetTabIndex(wanted);
  const bool chosen = command == mainwin::pcSetTab && wanted >= 0 && wanted == Layout.TabIndex;
  if ((moved || chosen) && OnTabClick) OnTabClick(*this);
}

}  // namespace qerno::pagemodules
