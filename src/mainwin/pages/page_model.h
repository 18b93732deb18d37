#pragma once
// Pages: trees of panels (TMyPanel) whose leaves are display modules, the page commands
// that reach the modules, and the walker that carries one command through a tree.
//
// The display modules belong to later subsystems; they take part here through
// TPageModule. Tests build pages of TPlaceholderModule, which records what it receives.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

using channel::TQuoteUpdateItem;

// Module kinds: positions in the table of component class names (ClassKindIndex).
enum TModuleKind : int {
  kKindEasyGraph = 0,     // chart
  kKindLabelGraph = 1,    // label board
  kKindNewsList = 2,      // headline list
  kKindNewsMemo = 3,      // news text
  kKindPricesGrid = 4,    // quote table
  kKindAcceptList = 5,    // tick list
  kKindWebBrowser = 6,
  kKindPanel = 7,         // TMyPanel
  kKindSplitter = 8,
  kKindTabSet = 9,
  kKindSimpleLabel = 10,
  kKindPricesStats = 11,  // trade statistics
  kKindNetMeeting = 12,
};
inline constexpr int kModuleKindCount = 13;

// The label board, tick list, simple label and trade statistics share one base class.
constexpr bool IsBaseGraphKind(int kind) {
  return kind == kKindLabelGraph || kind == kKindAcceptList || kind == kKindSimpleLabel ||
         kind == kKindPricesStats;
}

// Page commands 0..33.
enum TPageCommand : int {
  pcCursorBack = 0,
  pcCursorForward = 1,
  pcZoomIn = 2,
  pcZoomOut = 3,
  pcSavePicture = 5,
  pcReloadCode = 6,
  pcTabStep = 7,
  pcRepaint = 8,
  pcMoveCursor = 9,
  pcCodeChange = 10,
  pcBeforeQuote = 11,
  pcAfterQuote = 12,
  pcNewsText = 13,
  pcIntradayPeriod = 14,
  pcFileArrived = 15,
  pcReloadNews = 16,
  pcRefreshKind = 17,
  pcSetTab = 18,
  pcRepaintSeries = 19,
  pcPressEnter = 20,
  pcLoadIndicatorSet = 21,
  pcLoadBlock = 22,
  pcGridMode = 27,
  pcRequestData = 28,
  pcFocusKind = 29,
  pcNextPanel = 30,
  pcResetPanels = 31,
  pcLoadMainIndicatorSet = 33,
};
inline constexpr int kPageCommandCount = 34;

class TMyPanel;
class TPageSystem;

// Counts every change of a panel's children (a module added, taken or freed). The page
// walker keeps, for each command, the modules it reaches, and trusts that list only for
// the count it was made at.
inline std::atomic<uint64_t> PageTreeChangeCount{0};
inline uint64_t PageTreeChanges() { return PageTreeChangeCount.load(std::memory_order_relaxed); }
inline void NotePageTreeChange() { PageTreeChangeCount.fetch_add(1, std::memory_order_relaxed); }

// What a page asks of a display module. Calls come on the GUI thread; the item is the
// walker's own copy, which no module can change for the others.
class TPageModule {
 public:
  explicit TPageModule(int kind) : kind_(kind) {}
  virtual ~TPageModule();
  TPageModule(const TPageModule&) = delete;
  TPageModule& operator=(const TPageModule&) = delete;

  int Kind() const { return kind_; }
  std::string ClassName() const;
  // False for a descendant of the kind's class (command 7 serves the exact class only).
  virtual bool IsExactClass() const { return true; }
  // Splitters are drawn on their parent and have no window of their own.
  virtual bool IsWindowControl() const { return kind_ != kKindSplitter; }

  // The module's share of a page command that the walker delivers to its kind.
  virtual void PageCommand(int command, const TQuoteUpdateItem& item) {}
  // Headline lists: a live headline, and the whole news directory after it changed.
  virtual void InsertHeadline(const std::string& headline) {}
  virtual void ReloadHeadlines(const std::vector<std::string>& lines) {}
  // The news filters of the main window: exactly these lines, in this order.
  virtual void ShowHeadlineItems(const std::vector<std::string>& items) {}
  // A news text arrived: a shown news text module shows it.
  virtual void ShowNewsText(int32_t newsNumber) {}
  // Received data streams: tick lists take today's ticks, charts the minute data (a chart
  // decides from its own view whether it takes them).
  virtual void LoadTicksFromStream(std::string_view stream) {}
  virtual void LoadMinutesFromStream(std::string_view stream) {}
  // The answer to WM_GETMODULECODE: the code index the module holds (a quote grid: its
  // selected instrument); 0 for a module without one.
  virtual int32_t ModuleCode() const { return 0; }
  // A quote table's instruments on the rows it shows (the look-up timer marks them);
  // nullopt for modules without rows.
  virtual std::optional<std::vector<int32_t>> RowCodesOnScreen() const { return std::nullopt; }

  bool Visible = true;
  // Hidden by the switch that hides the label boards (隐藏详细报价面板), which shows again
  // only what it hid; the page's layout still holds the module as shown.
  bool HiddenWithBoards = false;
  std::string Name;
  TMyPanel* Parent = nullptr;
  // A watcher of the commands the module takes (tests follow their order across the
  // modules of a page): every module that takes page commands calls it first. Nothing of
  // a command is kept.
  std::function<void(TPageModule&, int, const TQuoteUpdateItem&)> OnCommand;

 private:
  int kind_;
};

// The tests' stand-in for a display module of any kind: it records every call, for as long
// as it lives. No module of the program derives from it.
class TPlaceholderModule : public TPageModule {
 public:
  explicit TPlaceholderModule(int kind) : TPageModule(kind) {}

  struct TReceived {
    int command;
    TQuoteUpdateItem item;
  };
  void PageCommand(int command, const TQuoteUpdateItem& item) override;
  void InsertHeadline(const std::string& headline) override { Headlines.push_back(headline); }
  void ReloadHeadlines(const std::vector<std::string>& lines) override { Headlines = lines; }
  void ShowHeadlineItems(const std::vector<std::string>& items) override { Headlines = items; }
  void LoadTicksFromStream(std::string_view stream) override { StreamsLoaded.emplace_back(stream); }
  void LoadMinutesFromStream(std::string_view stream) override { StreamsLoaded.emplace_back(stream); }

  // The text the view draws on it.
  std::string DisplayText() const { return ClassName(); }

  std::vector<TReceived> Received;
  std::vector<std::string> Headlines;
  std::vector<std::string> StreamsLoaded;
};

// Pages and nested panels.
class TMyPanel : public TPageModule {
 public:
  explicit TMyPanel(TPageSystem& pages) : TPageModule(kKindPanel), pages_(pages) {}
  ~TMyPanel() override;

  // Takes ownership; the child goes last in the child order.
  template <typename T>
  T& Add(std::unique_ptr<T> child) {
    T& ref = *child;
    child->Parent = this;
    children_.push_back(std::move(child));
    NotePageTreeChange();
    return ref;
  }
  TPlaceholderModule& AddPlaceholder(int kind);
  TMyPanel& AddPanel(bool canFocus = true);
  // Frees every child; the active panel is forgotten when it was one of them.
  void Clear();
  // Takes a child out of the panel (null when it is not one); the caller owns it. The
  // active panel is forgotten when it lies in the child's tree.
  std::unique_ptr<TPageModule> Take(const TPageModule& child);

  size_t ChildCount() const { return children_.size(); }
  TPageSystem& Pages() const { return pages_; }
  TPageModule& Child(size_t i) const { return *children_[i]; }

  // Makes the panel the active one (after every panel of the form became inactive
  // through mcResetPanels) or inactive.
  void SetActive(bool value);

  // Panels take part in commands 20 and 29: counted here for the view to act on.
  void PageCommand(int command, const TQuoteUpdateItem& item) override;

  std::string Caption;
  bool Canfocusd = false;
  bool Active = false;
  int32_t FocusNumber = 0;
  int32_t FocusCount = 0;  // page panels: focus numbers given out
  int BorderWidth = 0;
  uint32_t BorderColor = 0x000000;  // 0x00BBGGRR
  int EnterPresses = 0;
  int FocusRequests = 0;

 private:
  TPageSystem& pages_;
  std::vector<std::unique_ptr<TPageModule>> children_;
};

// Where a panel sends mcResetPanels (the main window's message handler).
class TMainCommandTarget {
 public:
  virtual ~TMainCommandTarget() = default;
  virtual void SendMainCommand(int command, int64_t lParam) = 0;
  // A module's error message in the main window's message box.
  virtual void ShowError(const std::string& text, const std::string& caption) {}
};

// The page model of the main form: its pages, the page shown and the active panel.
class TPageSystem {
 public:
  TPageSystem();
  ~TPageSystem();
  TPageSystem(const TPageSystem&) = delete;
  TPageSystem& operator=(const TPageSystem&) = delete;

  // The main form's own controls: the page panels and the system panel.
  TMyPanel& Form() { return *form_; }

  // A new hidden page panel with this caption, last in the form.
  TMyPanel& AddPage(std::string_view caption);
  // The "system" page: named "plSystem", always visible, never taken for a page.
  TMyPanel& AddSystemPanel();
  // The first page panel (unnamed) with this caption; null when none.
  TMyPanel* FindPage(std::string_view caption) const;
  // Shows the page (others hidden), makes it current and forgets the active panel; false
  // when no page has the caption.
  bool ShowPage(std::string_view caption);
  const std::string& CurrentCaption() const;

  // Gives a focusable panel the next focus number of its page.
  static void AssignFocusOrder(TMyPanel& panel, TMyPanel& page);

  // Applies a page command to every module of the tree below root (null: the current
  // page; nothing when there is none either).
  //
  // Every live item walks the page twice: the modules it reaches are looked up once per
  // shape of the page instead of once per item. The common case, a list that holds for a
  // page without nested panels, goes straight on to the modules; the rest is looked at
  // out of this line.
  void BroadcastPageCommand(TMyPanel* root, int command, const TQuoteUpdateItem& item) {
    if (!root) root = CurrentPage;
    if (!root) return;
    if (static_cast<unsigned>(command) < static_cast<unsigned>(kPageCommandCount)) {
      TDelivery& delivery = deliveries_[static_cast<size_t>(command)];
      if (delivery.root == root && delivery.treeChanges == PageTreeChanges() && delivery.panels.empty()) {
        Deliver(delivery, command, item);
        return;
      }
    }
    BroadcastOtherwise(*root, command, item);
  }

  // A received stream to every tick list (LoadTickStreamIntoPage) or chart
  // (LoadMinuteStreamIntoPage) below root (null: the current page), through visible panels,
  // whether or not the program is closing.
  void LoadTickStreamIntoPage(TMyPanel* root, std::string_view stream);
  void LoadMinuteStreamIntoPage(TMyPanel* root, std::string_view stream);

  // Every module of the whole form (every page, shown or not) of a kind.
  void ForEachModule(int kind, const std::function<void(TPageModule&)>& fn);

  void SetMainCommandTarget(TMainCommandTarget* target) { mainCommands_ = target; }
  TMainCommandTarget* MainCommandTarget() const { return mainCommands_; }

  TMyPanel* CurrentPage = nullptr;
  TMyPanel* ActivePanel = nullptr;
  bool HighlightActivePanel = false;
  // Command 7 acts only while the form's focused control is a quote table.
  std::function<bool()> ActiveControlIsQuoteTable;
  // Enter on an instrument of a list (a double click on a quote table's row): the main
  // window makes it current and shows its intraday page.
  // A quote table's Enter or double click: the instrument becomes current, on the
  // intraday page when `showIntraday` (a table of its own on a page), else on the page shown.
  std::function<void(int32_t codeIndex, bool showIntraday)> OpenInstrument;

 private:
  // The modules a command reaches below one root, in walk order, for commands that reach
  // modules by kind alone (the live items' commands among them). What else decides the
  // walk is kept with the list: the tree's change count and the visibility of every panel
  // the walk looked at. A module's command that changes either hands the rest of the walk
  // back to the walker, at the module's place in the tree.
  struct TStep {
    TMyPanel* panel;
    size_t index;  // of the next panel or module on the way, in this panel
  };
  struct TDelivery {
    TMyPanel* root = nullptr;  // null until the list is built
    TPageSystem* pages = nullptr;
    uint64_t treeChanges = 0;
    int inUse = 0;  // deliveries of this list under way (a module may send the command again)
    std::vector<TPageModule*> receivers;
    std::vector<std::pair<TMyPanel*, bool>> panels;  // every panel met, and its visibility
    std::vector<TStep> steps;                        // the ways to the receivers, one after another
    std::vector<std::pair<uint32_t, uint32_t>> ways; // each receiver's first step and step count
  };
  static bool PanelsAsMet(const TDelivery& delivery);
  static bool DeliveryHolds(const TDelivery& delivery) {
    return delivery.treeChanges == PageTreeChanges() && (delivery.panels.empty() || PanelsAsMet(delivery));
  }
  void BuildDelivery(TDelivery& delivery, TMyPanel& root, int command);
  void CollectReceivers(TDelivery& delivery, std::vector<TStep>& way, int command);
  static void Deliver(TDelivery& delivery, int command, const TQuoteUpdateItem& received);
  void ResumeWalk(const TDelivery& delivery, size_t receiver, int command, const TQuoteUpdateItem& item);
  void Walk(TMyPanel& root, int command, const TQuoteUpdateItem& item) { WalkFrom(root, 0, command, item); }
  void WalkCopy(TMyPanel& root, int command, const TQuoteUpdateItem& received);
  void BroadcastOtherwise(TMyPanel& root, int command, const TQuoteUpdateItem& item);
  void WalkFrom(TMyPanel& root, size_t first, int command, const TQuoteUpdateItem& item);
  void WalkStream(TMyPanel& root, int kind, std::string_view stream);

  std::unique_ptr<TMyPanel> form_;
  TMainCommandTarget* mainCommands_ = nullptr;
  std::array<TDelivery, kPageCommandCount> deliveries_;
};

// Whether the walker hands a command to a module of this kind at all; the module decides
// the rest from its own state (its code, its display type).
bool ModuleTakesCommand(const TPageModule& module, int command, const TQuoteUpdateItem& item,
                        const TPageSystem& pages);

// Copies an item so that a read of its value right after does not wait for the copy to
// reach the cache (the walker's copy, read by every module of a walk). A copy of the whole
// record is stored as 8 and 2 bytes, and a read of the value (bytes 6..9) across both
// waits until they are written: the value gets a store of its own, which the compiler
// must not merge with the rest.
inline void CopyForReaders(TQuoteUpdateItem& to, const TQuoteUpdateItem& from) {
  std::memcpy(&to, &from, offsetof(TQuoteUpdateItem, Value));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(&to.Value, &from.Value, sizeof to.Value);
}

// Where an empty page draws its caption.
struct TCaptionLayout {
  int fontPoints;
  int x;
  int y;  // top of the text
};
TCaptionLayout EmptyPageCaptionLayout(int width, int height, int textWidth);

}  // namespace qerno::mainwin
