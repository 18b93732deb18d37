#pragma once
// The main window's keyboard and mouse wheel: keys pressed anywhere in the main window
// become page changes, instrument changes and page commands on the page shown; typed
// letters and digits open the keyboard wizard; the wheel steps the charts like the arrow
// keys. Keys come as the virtual-key numbers the layouts and tables were written with; the
// view translates Qt's keys into them. No widget types: the window's controls are reached
// through THotKeyHost.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {

// Modifier bits of one key.
enum : uint8_t { ssNone = 0, ssShift = 1, ssCtrl = 2, ssAlt = 4 };

inline constexpr int vkTab = 9, vkReturn = 13, vkControl = 17, vkMenu = 18, vkEscape = 27, vkSpace = 32,
                     vkPrior = 33, vkNext = 34, vkEnd = 35, vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39,
                     vkDown = 40, vkDelete = 46, vkF1 = 112, vkF2 = 113, vkF3 = 114, vkF5 = 116, vkF6 = 117,
                     vkF7 = 118, vkF8 = 119, vkF9 = 120, vkEqual = 187, vkMinus = 189, vkPeriod = 190,
                     vkSlash = 191;

// Keys with a fixed action, by position; F3 (last) has none.
inline constexpr std::array<int, 19> kHotKeyTable = {vkSpace, vkNext,  vkPrior, vkF1,    vkF2,  vkF6,   vkF8,
                                                     vkF7,    vkF9,    vkDelete, vkUp,   vkDown, vkLeft, vkRight,
                                                     vkF5,    vkEscape, vkEnd,  vkHome, vkF3};
// The order panel's quick keys, in the order of its quick-key boxes: keypad 0..9, A..Z,
// F1..F12.
inline constexpr int kQuickTradeKeyCount = 48;
// The key of a quick-key box's index; nullopt for an index outside the table (a box with
// nothing chosen holds -1).
std::optional<int> QuickTradeKey(int index);

// The built-in help text of Space (lines joined by CR LF): the keys, with the page keys
// of the page list as the keyboard wizard lists them.
std::string BuiltInHotKeyHelp();

// What holds the focus in the main window, as far as the keys care.
enum class TFocusKind { None, QuoteGrid, QuoteGridEditing, EditBox, ComboBox, Button, NewsList, NewsText, Other };

// The quote table's cursor as its last code look-up left it: the row (1 is the first
// instrument) and the code of every row, row 0 being the title.
struct TGridCursor {
  int32_t Row = 0;
  std::vector<int32_t> RowCodes;
  // The table the rows are of, while it exists: it writes them again when its rows change.
  const void* Owner = nullptr;
};
// Written by the quote table at every look-up of its current code, and by the quote table
// of a page shown, so that the keys step from the start.
extern TGridCursor QuoteGridCursor;

// Set at every key-down while exactly Ctrl is held: the cursor keys step 100 bars.
extern bool FastCursorStep;

// What the keys need of the main window and the other subsystems; an empty hook does
// nothing (or answers no).
struct THotKeyHost {
  std::function<TFocusKind()> Focus;
  std::function<void()> ClearFocus;  // the main window takes the focus itself
  // Shows a page with the instrument in focus on it: its bars loaded, its data asked for.
  std::function<void(const std::string& page, bool back)> ShowPage;
  std::function<const std::string&()> LastPageName;
  std::function<void()> GoBack;  // the back step of the page history
  std::function<void()> ChangeCurrentCode;
  std::function<void(int step)> StepChartPeriod;
  std::function<void(const std::string& title, const std::string& text)> MessageBox;
  // Opens the keyboard wizard with the typed text, after the key handler has returned.
  std::function<void(const std::string& typed)> OpenWizard;
  std::function<bool()> WizardVisible;
  std::function<void()> CloseWizard;
  std::function<bool()> OrderPanelVisible;
  std::function<bool()> QuickKeyMode;
  std::function<int()> QuickBuyKeyIndex;
  std::function<int()> QuickSellKeyIndex;
  std::function<void(bool buy)> QuickTrade;  // fills direction and price and sends the order
  std::function<void()> FactSheetCommand;    // F9 without RZVMode
  std::function<bool()> FactSheetShown;
  std::function<void()> HideFactSheet;
  std::function<void()> ToggleRaveloOverlay; // F9 with RZVMode on "K线"
  std::function<bool(const std::string& item)> ItemVisible;
  std::function<void(const std::string& item)> ClickItem;  // TBItem_Big, TBItem_Small, N209, TBItem_Tick
  std::function<void(const std::string& text)> SetHint;    // plHint
  std::function<bool()> ModuleFullScreen;
  std::function<TMyPanel*()> FullScreenParent;  // the full-screen module's own panel
  std::function<void()> EndModuleFullScreen;
  std::function<bool()> QuotePanelsVisible;  // Panel2, plDaily
  std::function<void()> HideQuotePanels;
  // Esc on the page "新闻" with a news text focused (it clears it and goes back to the list).
  std::function<void()> NewsTextEscape;
  std::function<void()> StopRequestThreads;
  // The intraday data of a day (0: today) for a code: the day file when present, else a request.
  std::function<void(int32_t code, int32_t date)> LoadIntradayDay;
  // Tab on the intraday page in NewMode: the tick chart's trades.
  std::function<void(int32_t code)> RequestTicks;
  std::function<int32_t()> TickStreamRecords;  // 20-byte records of the intraday tick stream
  std::function<void()> ToggleBarMarks;         // Delete: the K-line charts' bar marks
  std::function<bool()> CoordinatesLocked;
  std::function<void()> ApplyPendingViewRect;   // Ctrl released
  std::function<bool()> ShowRegionStatistics;   // Alt released; true when a box was shown
  std::function<int()> ChartPeriodState;        // F1 on "K线"
  // The stored instrument lists ("cfg\*.Sel") by name, in the order of the list tabs.
  std::function<std::vector<std::string>()> StoredListNames;
  // The quote page with a stored list, by its index, as 行情选择 shows it.
  std::function<void(int32_t index)> SelectStoredList;
};

class THotKeys {
 public:
  THotKeys(TPageSystem& pages, THotKeyHost host);

  // FormKeyDown. True when the key was acted on: the focused control must not see it.
  // A repeat of a held key never repeats what sends anything (orders, requests, page
  // changes); only the cursor, zoom and indicator-set keys repeat.
  bool FormKeyDown(int key, uint8_t shift, bool autoRepeat = false);
  // FormKeyUp. True when it acted.
  bool FormKeyUp(int key, uint8_t shift);
  // FormKeyPress with Enter or Esc. True when it acted.
  bool FormKeyPress(int key);
  // The mouse wheel (after the page test): the arrow key it stands for, or 0 when the
  // wheel does nothing on this page. The caller runs it through FormKeyDown once.
  int WheelKey(bool up) const;
  // Left button of the mouse, for the wheel's cross-hair mode.
  bool LeftButtonDown = false;

  // A new key is coming: the key-down of it may run (AppMessage of WM_KEYDOWN).
  void KeyDownStarts() { KeyDownHandled = false; }

  // Settings and state.
  bool F2NoShow = false;
  bool RZVMode = false;
  bool KeyDownHandled = false;
  bool KeyConsumed = false;  // a chart changed its view while handling the key

 private:
  bool Act(int key, uint8_t shift, bool autoRepeat);
  void PageStep(int step);
  void Help();
  void F1();
  void Escape();
  void StepIndicatorSet(int step);
  void UpDown(bool up, uint8_t shift, bool autoRepeat);
  void IntradayDay(bool up);
  void LeftRight(bool left, uint8_t shift);
  void Zoom(bool in, int field);
  bool TypedKey(int key, uint8_t shift);
  static TQuoteUpdateItem CursorStepItem();
  void Broadcast(TMyPanel* root, int command, const TQuoteUpdateItem& item);
  bool CaptionHas(std::string_view text) const;
  bool PageHasChartAndGrid() const;
  TFocusKind Focus() const { return host_.Focus ? host_.Focus() : TFocusKind::None; }

  TPageSystem& pages_;
  THotKeyHost host_;
};

// The page holds a visible chart module of display type 3 (K-line) in its visible panels.
bool PageHoldsKLineChart(TMyPanel& page);

}  // namespace qerno::mainwin
