#pragma once
// Page editing: the walks over a page's panel tree that find or adjust the modules of one
// kind, splitting a panel in two and merging it back, filling a panel with one module or
// a stack of charts, cutting and pasting a module, and the editing mode whose popup menu
// drives them. Plain model code: the window shows the menu and places the modules anew.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "charts/chart_view.h"
#include "mainwin/pages/page_geometry.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/pages/page_show.h"

namespace qerno::mainwin {

// What a panel made by the editing shows until it gets a module.
inline constexpr char kEmptyPanelCaption[] = "请用鼠标右键选择功能模块";
// The page-editing popup menu, by the name the panels carry.
inline constexpr char kPageEditMenuName[] = "PopupMenu1";
inline constexpr uint32_t kEditSplitterColor = 0xC0C0C0;  // 0x00BBGGRR, silver
// Font sizes and tab heights the news font steps keep to: repeated steps stop here.
inline constexpr int32_t kMinNewsFontSize = 6;
inline constexpr int32_t kMaxNewsFontSize = 72;
inline constexpr int32_t kMinTabHeight = 12;
inline constexpr int32_t kMaxTabHeight = 120;
// The stack of charts comes in two to five parts.
inline constexpr int kMaxChartStack = 4;

// ---- walks (root: a panel, usually the page shown) ----

// The chart settings of a module of kind 0 (its layout keys, which a real chart follows).
int32_t ChartDispType(const TPageModule& module);
bool ChartFlag(const TPageModule& module, std::string_view key);

bool HasKLineChart(TMyPanel& root);
TPageModule* FindFirstChart(TMyPanel& root);
TPageModule* FindFirstQuoteGrid(TMyPanel& root);
// Visible K-line charts lose their time-axis labels (children from the last to the first).
void ClearKLineNumbHoriz(TMyPanel& root);
// Per panel, the first chart with MainPic gets the set; "K线" only replaces "美国线".
void LoadSetIntoMainCharts(TMyPanel& root, std::string_view setName);
// Panels and splitters go back to the tops their hints keep (a panel holding the chart
// with the time axis goes to the bottom).
void RestorePanelOrder(TMyPanel& root, int32_t screenHeight);
void RestoreSplitterOrder(TMyPanel& root);
void CloseChartHints(TMyPanel& root);
bool MarkFirstIntradayChart(TMyPanel& root);
// counter + 1000 per intraday chart with time-axis labels, + 1 per other; true when the
// last level visited held one.
bool CountIntradayCharts(TMyPanel& root, int& counter);
// Anywhere in the tree, hidden panels included.
void FindChartAndGrid(TMyPanel& root, bool& gridFound, bool& chartFound);
// News lists and texts one font size up or down; tab sets their font size and height,
// kept in cfgFile under the tab set's Tag, and the panel holding a tab set its height.
// Sizes stay within the bounds above.
void StepNewsFonts(TMyPanel& root, bool bigger, const std::filesystem::path& cfgFile);
void StepTabFonts(TMyPanel& root, int step);
void SetPageViewRect(TMyPanel& root, const charts::TViewRect& rect);
// The view rectangle another chart sent as four 80-bit extended reals; nullopt when a
// value is no finite number.
std::optional<charts::TViewRect> ViewRectFromBytes(std::span<const std::byte, 40> bytes);

// Every focusable panel of a page gets its number anew, in the order the loader gives
// them (a nested panel after the panels inside it); the page's count follows.
void RenumberFocusOrder(TMyPanel& page);
// The page panel a module lies on; null for one outside every page.
TMyPanel* PageOf(TPageModule& module, TPageSystem& pages);
// Whether the module is still part of the form's tree.
bool IsInForm(const TPageModule* module, TPageSystem& pages);

// ---- editing ----

enum class TPageEditCommand {
  kSplitLeftRight,  // N210 左右分割
  kSplitTopBottom,  // N211 上下分割
  kMerge,           // N48 合并
  kDelete,          // N50 删除
  kFocus,           // N93 聚焦: tag 1 允许, 0 禁止
  kHide,            // N16 隐藏
  kSave,            // N14 保存
  kLeave,           // N181 退出分割模式
  kTickList,        // N51 成交列表
  kTradeStats,      // N102 交易统计
  kQuoteTable,      // N55 and the 明细报表 items: tag 1..4
  kChart,           // 单个图形: tag 1..6
  kChartStack,      // 图形组合: tag 1..4
  kLabelBoard,      // n71 详细显示
  kSimpleLabel,     // N8 简单显示
  kNewsText,        // N53 新闻内容
  kNewsList,        // N52 新闻目录
  kWebBrowser,      // webbrowse1 专家点评
};

// What the editing needs of the window.
struct TPageEditHooks {
  // Editing mode went on or off: captions, status text and the modules' popup menus.
  std::function<void(bool editing)> EditModeChanged;
  // Modules were added, moved or freed: the view places the page anew.
  std::function<void()> PageChanged;
  // 保存: the page on screen to its store.
  std::function<void()> SavePage;
  // The news menu request of a new news list.
  std::function<void()> RequestNewsMenu;
  // A module left the page without being freed (cut): the view hides what it shows.
  std::function<void(TPageModule&)> SetAside;
};

class TPageEditor {
 public:
  TPageEditor(TPageSystem& pages, TPageEditHooks hooks);
  ~TPageEditor();
  TPageEditor(const TPageEditor&) = delete;
  TPageEditor& operator=(const TPageEditor&) = delete;

  // 开始分割页面 / 退出分割状态.
  bool PageEditMode() const { return editing_; }
  void SetPageEditMode(bool on);
  void TogglePageEditMode() { SetPageEditMode(!editing_); }

  // The room the page shown fills, for the sizes of split panels.
  void SetPageArea(const TBox& area) { pageArea_ = area; }
  // The box of a panel: laid out on the page shown, else from its stored size.
  TBox PanelBox(TMyPanel& panel) const;
  // What a right click at a point of the page shown edits: the innermost panel under it
  // (the page itself when no nested panel is), or a web-browser module, which answers
  // the editing menu itself. Null when no page is shown.
  TPageModule* EditTargetAt(int32_t x, int32_t y) const;

  // The control the editing menu was opened on; every command forgets it, and a command
  // on a control that is gone does nothing.
  void SetPopupComponent(TPageModule* target) { popupComponent_ = target; }
  TPageModule* PopupComponent() const { return popupComponent_; }
  // Runs a command of the editing menu on the popup component. False when it did nothing.
  bool Run(TPageEditCommand command, int tag = 0);

  // The operations themselves (also reached by the quote table's popup menu).
  bool SplitActivePanel(TPageModule* sender, int direction);
  bool SplitPanel(TMyPanel& panel, int direction, int parts);
  bool MergePanel(TMyPanel& panel);
  bool FillChartStack(TMyPanel& panel, int n);
  bool DeleteModules(TMyPanel& panel);
  bool SetFocusable(TMyPanel& panel, bool focusable);
  bool ToggleHidden(TPageModule& target);
  bool InsertModule(TMyPanel& panel, TPageEditCommand command, int tag);

  // 剪切模块 / 粘贴模块: a module of a page waits outside the tree until it is pasted into
  // the active panel (or the page shown). Page panels and the form are never cut.
  bool CutModule(TPageModule* control);
  bool PasteModule();
  bool HasCutModule() const { return cut_ != nullptr; }

 private:
  bool Editable(const TPageModule* target) const;
  void Changed(TPageModule& near);

  TPageSystem& pages_;
  TPageEditHooks hooks_;
  bool editing_ = false;
  TBox pageArea_;
  TPageModule* popupComponent_ = nullptr;
  std::unique_ptr<TPageModule> cut_;
};

}  // namespace qerno::mainwin
