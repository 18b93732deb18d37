/*
 * Keeps the pages as a tree of panels below one form and sends numbered commands down that tree. A
 * page is a direct child panel of the form with an empty Name; a named panel there, such as the
 * system panel, stays out of page lookup and switching. BroadcastPageCommand starts Walk, which
 * skips hidden panels and asks ModuleTakesCommand whether a child gets the command. Activating a
 * panel can itself start a broadcast that resets the others, so SetActive and Walk can run inside
 * one another.
 */
#include "mainwin/page_model.h"

#include "mainwin/main_command_codes.h"
#include "quotechannel/program_files.h"

namespace qerno::mainwin {

namespace {

// Colours have red in the low byte, as the page painter reads them.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;

}  // namespace

TPageModule::~TPageModule() = default;

// A kind outside the table gives an empty name and not a read past its end.
std::string TPageModule::ClassName() const {
  return kind_ >= 0 && kind_ < kModuleKindCount ? channel::kModuleClassNames[static_cast<size_t>(kind_)]
                                                : std::string();
}

void TPlaceholderModule::PageCommand(int command, const TQuoteUpdateItem& item) {
  // Recorded before the handler runs, so the handler finds its own command as the last entry.
  Received.push_back({command, item});
  if (OnCommand) OnCommand(*this, command, item);
}

TPlaceholderModule& TMyPanel::AddPlaceholder(int kind) {
  return Add(std::make_unique<TPlaceholderModule>(kind));
}

TMyPanel& TMyPanel::AddPanel(bool canFocus) {
  auto& panel = Add(std::make_unique<TMyPanel>(pages_));
  panel.Canfocusd = canFocus;
  return panel;
}

void TMyPanel::SetActive(bool value) {
  // Also ends the nesting: during the reset below this panel is still inactive, so
  // SetActive(false) on it returns here.
  if (value == Active) return;
  if (value) {
    // Every panel of the form goes inactive first, through the main window, so at most
    // one panel is active once this one is.
    if (auto* target = pages_.MainCommandTarget()) {
      target->SendMainCommand(mcResetPanels, 0);
    } else {
      pages_.BroadcastPageCommand(&pages_.Form(), pcResetPanels, TQuoteUpdateItem{});
    }
    pages_.ActivePanel = this;
  }
  // Set after the reset, which would otherwise switch this panel off again. Deactivating leaves
  // ActivePanel as it is, so the next focus step can still count on from it.
  Active = value;
  if (pages_.HighlightActivePanel) {
    BorderWidth = value ? 1 : 0;
    BorderColor = value ? kRed : kBlack;
  }
}

void TMyPanel::PageCommand(int command, const TQuoteUpdateItem& item) {
  if (command == pcPressEnter) ++EnterPresses;
  if (command == pcFocusKind) ++FocusRequests;
}

TPageSystem::TPageSystem() : form_(std::make_unique<TMyPanel>(*this)) {
  form_->Name = "frmMain";
}

TPageSystem::~TPageSystem() = default;

TMyPanel& TPageSystem::AddPage(std::string_view caption) {
  auto& page = form_->AddPanel(false);
  page.Caption = std::string(caption);
  // A new page stays hidden until ShowPage picks it.
  page.Visible = false;
  return page;
}

TMyPanel& TPageSystem::AddSystemPanel() {
  auto& panel = form_->AddPanel(false);
  panel.Name = "plSystem";
  panel.Visible = true;
  return panel;
}

// With two pages of the same caption the one added first is found. The form owns the panel
// returned.
TMyPanel* TPageSystem::FindPage(std::string_view caption) const {
  for (size_t i = 0; i < form_->ChildCount(); ++i) {
    auto* panel = dynamic_cast<TMyPanel*>(&form_->Child(i));
    if (panel && panel->Name.empty() && panel->Caption == caption) return panel;
  }
  return nullptr;
}

bool TPageSystem::ShowPage(std::string_view caption) {
  TMyPanel* page = FindPage(caption);
  // An unknown caption returns before this method has changed anything.
  if (!page) return false;
  for (size_t i = 0; i < form_->ChildCount(); ++i) {
    auto* panel = dynamic_cast<TMyPanel*>(&form_->Child(i));
    if (panel && panel->Name.empty()) panel->Visible = panel == page;
  }
  CurrentPage = page;
  // The old active panel belongs to the page just left; with null the next pcNextPanel starts at
  // focus number 0.
  ActivePanel = nullptr;
  return true;
}

const std::string& TPageSystem::CurrentCaption() const {
  static const std::string kNone;
  return CurrentPage ? CurrentPage->Caption : kNone;
}

// Numbers follow the order of the calls, 0, 1, 2 and so on without gaps. The step to the next
// panel relies on this, because it looks for exactly the current number plus one.
void TPageSystem::AssignFocusOrder(TMyPanel& panel, TMyPanel& page) {
  if (!panel.Canfocusd) return;
  panel.FocusNumber = page.FocusCount;
  ++page.FocusCount;
}

// A null root stands for the current page; without one the command is dropped.
void TPageSystem::BroadcastPageCommand(TMyPanel* root, int command, const TQuoteUpdateItem& item) {
  if (!root) root = CurrentPage;
  if (!root) return;
  const TQuoteUpdateItem copy = item;  // the caller's record may live in a module
  Walk(*root, command, copy);
}

void TPageSystem::Walk(TMyPanel& root, int command, const TQuoteUpdateItem& item) {
  // Modules may change the tree through nested commands: the child count is read anew
  // before every child.
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    if (channel::AppClosing.load(std::memory_order_relaxed)) return;
    TPageModule& child = root.Child(i);
    auto* panel = child.Kind() == kKindPanel ? dynamic_cast<TMyPanel*>(&child) : nullptr;
    if (panel) {
      if (!panel->Visible) continue;  // neither entered nor reset
      if (command == pcResetPanels) panel->SetActive(false);
      if (command == pcNextPanel && panel->Canfocusd) {
        // With three focusable panels, number 1 leads to 2, and 2 leads to 3, which is past the
        // end and wraps to 0. With no active panel the search starts at 0. The 64-bit type keeps
        // the addition from overflowing.
        int64_t wanted = ActivePanel ? int64_t{ActivePanel->FocusNumber} + 1 : 0;
        const int64_t count = CurrentPage ? CurrentPage->FocusCount : 0;
        if (wanted >= count) wanted = 0;
        if (panel->FocusNumber == wanted) {
          panel->SetActive(true);
          return;  // the rest of this level is skipped
        }
      }
      // The content of a panel gets the command before the panel itself is asked below.
      Walk(*panel, command, item);
    }
    if (ModuleTakesCommand(child, command, item, *this)) child.PageCommand(command, item);
  }
}

// Unlike Walk this visits hidden panels too, so modules on pages not shown are reached. A matching
// panel is reported before its content, and the form itself is not reported.
void TPageSystem::ForEachModule(int kind, const std::function<void(TPageModule&)>& fn) {
  std::function<void(TMyPanel&)> visit = [&](TMyPanel& panel) {
    for (size_t i = 0; i < panel.ChildCount(); ++i) {
      TPageModule& child = panel.Child(i);
      if (child.Kind() == kind) fn(child);
      if (auto* nested = dynamic_cast<TMyPanel*>(&child)) visit(*nested);
    }
  };
  visit(*form_);
}

// Decides by command and kind, and looks at the module's own Visible flag only for some commands;
// hidden panels have already been left out by Walk.
bool ModuleTakesCommand(const TPageModule& module, int command, const TQuoteUpdateItem& item,
                        const TPageSystem& pages) {
  const int kind = module.Kind();
  const bool chart = kind == kKindEasyGraph;
  const bool grid = kind == kKindPricesGrid;
  switch (command) {
    case pcCursorBack:
    case pcCursorForward:
    case pcSavePicture:
    case pcMoveCursor:
      return chart && module.Visible;
    case pcZoomIn:
    case pcZoomOut:
      return chart || grid || kind == kKindNewsList;
    case pcReloadCode:
    case pcIntradayPeriod:
    case pcRepaintSeries:
    case pcLoadIndicatorSet:
    case pcLoadMainIndicatorSet:
      return chart;
    case pcTabStep:
      // The callback may be unset, and then no tab set takes the step.
      return kind == kKindTabSet && module.IsExactClass() && module.Visible &&
             pages.ActiveControlIsQuoteTable && pages.ActiveControlIsQuoteTable();
    case pcRepaint:
      return grid || kind == kKindLabelGraph || chart;
    case pcCodeChange:
      return chart || IsBaseGraphKind(kind) || grid || kind == kKindNewsList ||
             kind == kKindNewsMemo;
    case pcBeforeQuote:
      return chart || kind == kKindAcceptList || kind == kKindPricesStats;
    case pcAfterQuote:
      return grid || kind == kKindLabelGraph || kind == kKindSimpleLabel;
    case pcNewsText:
      return kind == kKindNewsMemo;
    case pcFileArrived:
      return chart || grid || kind == kKindAcceptList || kind == kKindPricesStats;
    case pcReloadNews:
      return kind == kKindNewsList;
    case pcRefreshKind:
      // FieldId carries a module kind here, not a field: only modules of that kind answer, and
      // only if the kind is one of those listed.
      return kind == item.FieldId &&
             (chart || grid || kind == kKindLabelGraph || kind == kKindAcceptList ||
              kind == kKindPricesStats);
    case pcSetTab:
      return kind == kKindTabSet;
    case pcPressEnter:
      return module.IsWindowControl() && module.Visible;
    case pcLoadBlock:
      return grid || kind == kKindTabSet;
    case pcGridMode:
      return grid;
    case pcRequestData:
      return chart || grid || IsBaseGraphKind(kind);
    case pcFocusKind:
      // FieldId is a module kind here too, so the focus request reaches just the visible window
      // controls of that kind.
      return module.IsWindowControl() && module.Visible && kind == item.FieldId;
    default:
      return false;  // 4, 23..26, 30..32 and every number above 33
  }
}

// Integer arithmetic: 1000 by 600 with a text 200 wide gives 20 points at x 400, y 300. A text
// wider than the window gets a negative x and is cut equally at both ends.
TCaptionLayout EmptyPageCaptionLayout(int width, int height, int textWidth) {
  return {width / 50, (width - textWidth) / 2, height / 2};
}

}  // namespace qerno::mainwin
