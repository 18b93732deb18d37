#include "mainwin/pages/page_model.h"

#include <algorithm>

#include "mainwin/main_command_codes.h"
#include "quotechannel/store/program_files.h"

namespace qerno::mainwin {

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;

}  // namespace

TPageModule::~TPageModule() = default;

std::string TPageModule::ClassName() const {
  return kind_ >= 0 && kind_ < kModuleKindCount ? channel::kModuleClassNames[static_cast<size_t>(kind_)]
                                                : std::string();
}

void TPlaceholderModule::PageCommand(int command, const TQuoteUpdateItem& item) {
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

void TMyPanel::Clear() {
  for (TMyPanel* p = pages_.ActivePanel; p; p = p->Parent) {
    if (p->Parent == this) {
      pages_.ActivePanel = nullptr;
      break;
    }
  }
  children_.clear();
}

std::unique_ptr<TPageModule> TMyPanel::Take(const TPageModule& child) {
  const auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (at == children_.end()) return nullptr;
  for (TMyPanel* p = pages_.ActivePanel; p; p = p->Parent) {
    if (p == &child) {
      pages_.ActivePanel = nullptr;
      break;
    }
  }
  std::unique_ptr<TPageModule> taken = std::move(*at);
  children_.erase(at);
  taken->Parent = nullptr;
  return taken;
}

void TMyPanel::SetActive(bool value) {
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
  page.Visible = false;
  return page;
}

TMyPanel& TPageSystem::AddSystemPanel() {
  auto& panel = form_->AddPanel(false);
  panel.Name = "plSystem";
  panel.Visible = true;
  return panel;
}

TMyPanel* TPageSystem::FindPage(std::string_view caption) const {
  for (size_t i = 0; i < form_->ChildCount(); ++i) {
    auto* panel = dynamic_cast<TMyPanel*>(&form_->Child(i));
    if (panel && panel->Name.empty() && panel->Caption == caption) return panel;
  }
  return nullptr;
}

bool TPageSystem::ShowPage(std::string_view caption) {
  TMyPanel* page = FindPage(caption);
  if (!page) return false;
  for (size_t i = 0; i < form_->ChildCount(); ++i) {
    auto* panel = dynamic_cast<TMyPanel*>(&form_->Child(i));
    if (panel && panel->Name.empty()) panel->Visible = panel == page;
  }
  CurrentPage = page;
  ActivePanel = nullptr;
  return true;
}

const std::string& TPageSystem::CurrentCaption() const {
  static const std::string kNone;
  return CurrentPage ? CurrentPage->Caption : kNone;
}

void TPageSystem::AssignFocusOrder(TMyPanel& panel, TMyPanel& page) {
  if (!panel.Canfocusd) return;
  panel.FocusNumber = page.FocusCount;
  ++page.FocusCount;
}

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
        int64_t wanted = ActivePanel ? int64_t{ActivePanel->FocusNumber} + 1 : 0;
        const int64_t count = CurrentPage ? CurrentPage->FocusCount : 0;
        if (wanted >= count) wanted = 0;
        if (panel->FocusNumber == wanted) {
          panel->SetActive(true);
          return;  // the rest of this level is skipped
        }
      }
      Walk(*panel, command, item);
    }
    if (ModuleTakesCommand(child, command, item, *this)) child.PageCommand(command, item);
  }
}

void TPageSystem::LoadTickStreamIntoPage(TMyPanel* root, std::string_view stream) {
  if (!root) root = CurrentPage;
  if (root) WalkStream(*root, kKindAcceptList, stream);
}

void TPageSystem::LoadMinuteStreamIntoPage(TMyPanel* root, std::string_view stream) {
  if (!root) root = CurrentPage;
  if (root) WalkStream(*root, kKindEasyGraph, stream);
}

void TPageSystem::WalkStream(TMyPanel& root, int kind, std::string_view stream) {
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    TPageModule& child = root.Child(i);
    if (child.Kind() == kKindPanel) {
      auto* panel = dynamic_cast<TMyPanel*>(&child);
      if (panel && panel->Visible) WalkStream(*panel, kind, stream);
      continue;
    }
    if (child.Kind() != kind) continue;
    if (kind == kKindAcceptList) child.LoadTicksFromStream(stream);
    else child.LoadMinutesFromStream(stream);
  }
}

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

namespace {

constexpr uint32_t Bit(int kind) { return 1u << kind; }

constexpr uint32_t kChart = Bit(kKindEasyGraph);
constexpr uint32_t kGrid = Bit(kKindPricesGrid);
constexpr uint32_t kBaseGraphs =
    Bit(kKindLabelGraph) | Bit(kKindAcceptList) | Bit(kKindSimpleLabel) | Bit(kKindPricesStats);
constexpr uint32_t kAllKinds = (1u << kModuleKindCount) - 1;

// What each command asks beyond the module's kind.
enum TRuleExtra : uint8_t {
  kNoMore,
  kVisible,         // only a visible module
  kTabStep,         // visible, exact class, while a quote table has the focus
  kKindIsField,     // the module's kind equals the item's field id
  kVisibleWindow,   // a visible module with a window of its own
  kVisibleWindowOfField,
};

struct TCommandRule {
  uint32_t kinds;
  TRuleExtra extra;
};

// Indexed by command; commands without module action reach no kind.
constexpr TCommandRule kRules[kPageCommandCount] = {
    /* 0 pcCursorBack */ {kChart, kVisible},
    /* 1 pcCursorForward */ {kChart, kVisible},
    /* 2 pcZoomIn */ {kChart | kGrid | Bit(kKindNewsList), kNoMore},
    /* 3 pcZoomOut */ {kChart | kGrid | Bit(kKindNewsList), kNoMore},
    /* 4 */ {0, kNoMore},
    /* 5 pcSavePicture */ {kChart, kVisible},
    /* 6 pcReloadCode */ {kChart, kNoMore},
    /* 7 pcTabStep */ {Bit(kKindTabSet), kTabStep},
    /* 8 pcRepaint */ {kGrid | Bit(kKindLabelGraph) | kChart, kNoMore},
    /* 9 pcMoveCursor */ {kChart, kVisible},
    /* 10 pcCodeChange */ {kChart | kBaseGraphs | kGrid | Bit(kKindNewsList) | Bit(kKindNewsMemo), kNoMore},
    /* 11 pcBeforeQuote */ {kChart | Bit(kKindAcceptList) | Bit(kKindPricesStats), kNoMore},
    /* 12 pcAfterQuote */ {kGrid | Bit(kKindLabelGraph) | Bit(kKindSimpleLabel), kNoMore},
    /* 13 pcNewsText */ {Bit(kKindNewsMemo), kNoMore},
    /* 14 pcIntradayPeriod */ {kChart, kNoMore},
    /* 15 pcFileArrived */ {kChart | kGrid | Bit(kKindAcceptList) | Bit(kKindPricesStats), kNoMore},
    /* 16 pcReloadNews */ {Bit(kKindNewsList), kNoMore},
    /* 17 pcRefreshKind */
    {kChart | kGrid | Bit(kKindLabelGraph) | Bit(kKindAcceptList) | Bit(kKindPricesStats), kKindIsField},
    /* 18 pcSetTab */ {Bit(kKindTabSet), kNoMore},
    /* 19 pcRepaintSeries */ {kChart, kNoMore},
    /* 20 pcPressEnter */ {kAllKinds, kVisibleWindow},
    /* 21 pcLoadIndicatorSet */ {kChart, kNoMore},
    /* 22 pcLoadBlock */ {kGrid | Bit(kKindTabSet), kNoMore},
    /* 23..26 */ {0, kNoMore}, {0, kNoMore}, {0, kNoMore}, {0, kNoMore},
    /* 27 pcGridMode */ {kGrid, kNoMore},
    /* 28 pcRequestData */ {kChart | kGrid | kBaseGraphs, kNoMore},
    /* 29 pcFocusKind */ {kAllKinds, kVisibleWindowOfField},
    /* 30 pcNextPanel, 31 pcResetPanels, 32 */ {0, kNoMore}, {0, kNoMore}, {0, kNoMore},
    /* 33 pcLoadMainIndicatorSet */ {kChart, kNoMore},
};

}  // namespace

bool ModuleTakesCommand(const TPageModule& module, int command, const TQuoteUpdateItem& item,
                        const TPageSystem& pages) {
  if (command < 0 || command >= kPageCommandCount) return false;  // above 33: no action
  const int kind = module.Kind();
  if (kind < 0 || kind >= kModuleKindCount) return false;
  const TCommandRule& rule = kRules[command];
  if ((rule.kinds & Bit(kind)) == 0) return false;
  switch (rule.extra) {
    case kNoMore: return true;
    case kVisible: return module.Visible;
    case kTabStep:
      return module.IsExactClass() && module.Visible && pages.ActiveControlIsQuoteTable &&
             pages.ActiveControlIsQuoteTable();
    case kKindIsField: return kind == item.FieldId;
    case kVisibleWindow: return module.IsWindowControl() && module.Visible;
    case kVisibleWindowOfField: return module.IsWindowControl() && module.Visible && kind == item.FieldId;
  }
  return false;
}

TCaptionLayout EmptyPageCaptionLayout(int width, int height, int textWidth) {
  return {width / 50, (width - textWidth) / 2, height / 2};
}

}  // namespace qerno::mainwin
