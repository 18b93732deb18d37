#pragma once
// The tab strip of a page (module kind 9): stored instrument lists, pages or news types,
// chosen by its tab type. Its tabs and the selected tab live in the module's layout record,
// where the page loader fills them and a page switch selects the page's own name; this
// class adds the page commands, the font steps and the settings written back under the
// module's key. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::pagemodules {

inline constexpr int32_t kTabFontMin = 9;
inline constexpr int32_t kTabFontMax = 23;
inline constexpr int32_t kTabFontStep = 2;
// A strip whose remembered tab is gone keeps its index only while it has this tab.
inline constexpr char kOwnListTab[] = "自选";

class TMyTabSet : public mainwin::TLayoutModule {
 public:
  TMyTabSet();
  ~TMyTabSet() override;

  uint16_t TabType() const;
  int32_t TabIndex() const { return Layout.TabIndex; }
  int TabCount() const { return static_cast<int>(Layout.Tabs.size()); }
  int32_t FontSize() const;
  // The name of the tab selected when the strip was loaded.
  std::string LoadedTabName;

  // Selects a tab (-1 none); an index outside the tabs is refused. True when it changed.
  bool SetTabIndex(int32_t index);
  // A click on a tab: selects it and tells the main window.
  void ClickTab(int32_t index);
  // Font size two points up (not beyond 23) or down (not below 9), the strip's height
  // with it; then the settings are written.
  void StepFontSize(bool up);
  // "SelIndex" (only while the loaded tab or "自选" is still a tab) and, in the file store,
  // "FontSize" and "height".
  void SaveSettings() const;

  // mainwin::TLayoutModule
  void LayoutApplied() override;
  void LayoutChanged() override { Changed(); }
  void PageCommand(int command, const mainwin::TQuoteUpdateItem& item) override;

  std::function<void()> OnChange;
  // TfrmMain.TabSetClick: the main window acts on the tab chosen by its tab type.
  static std::function<void(TMyTabSet&)> OnTabClick;

 private:
  void Changed();
};

}  // namespace qerno::pagemodules
