#include "mainwin/pages/page_model.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "mainwin/main_command_codes.h"
#include "quotechannel/store/program_files.h"

namespace qerno::mainwin {

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;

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



// Commands whose rule asks nothing beyond a module's kind, and reaches no panel: the
// modules they reach follow from the shape of the page alone.
constexpr std::array<bool, kPageCommandCount> kByKindAlone = [] {
  std::array<bool, kPageCommandCount> byKind{};
  for (int c = 0; c < kPageCommandCount; ++c) {
    const TCommandRule& rule = kRules[c];
    byKind[static_cast<size_t>(c)] = rule.extra == kNoMore && rule.kinds != 0 && (rule.kinds & Bit(kKindPanel)) == 0;
  }
  return byKind;
}();

}  // namespace

TPageModule::~TPageModule() = default;

// A panel freed with its children: a later panel at its address is another tree.
TMyPanel::~TMyPanel() { NotePageTreeChange(); }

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
  NotePageTreeChange();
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
  NotePageTreeChange();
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

// The walk of every live item runs through here: a function of its own that the broadcast
// ends in, static, with the page system reached through the list only when a module
// changed the page, so that the loop's few values stay in registers across the modules'
// calls.
void TPageSystem::Deliver(TDelivery& delivery, int command, const TQuoteUpdateItem& received) {
  TQuoteUpdateItem item;  // the caller's record may live in a module
  CopyForReaders(item, received);
  struct TInUse {
    int& count;
    explicit TInUse(int& c) : count(c) { ++count; }
    ~TInUse() { --count; }
  } inUse(delivery.inUse);
  TPageModule* const* const receivers = delivery.receivers.data();
  TPageModule* const* const end = receivers + delivery.receivers.size();
  if (delivery.panels.empty()) {
    // Modules straight in the root, the common page: only the tree's change count can tell
    // that a module changed the page, so the loop holds nothing else. (The list itself stays
    // as it is while it is in use.)
    for (TPageModule* const* r = receivers; r != end; ++r) {
      if (channel::AppClosing.load(std::memory_order_relaxed)) return;
      (*r)->PageCommand(command, item);
      if (PageTreeChanges() != delivery.treeChanges) [[unlikely]] {
        delivery.pages->ResumeWalk(delivery, static_cast<size_t>(r - receivers), command, item);
        return;
      }
    }
    return;
  }
  for (TPageModule* const* r = receivers; r != end; ++r) {
    if (channel::AppClosing.load(std::memory_order_relaxed)) return;
    (*r)->PageCommand(command, item);
    if (PageTreeChanges() == delivery.treeChanges && PanelsAsMet(delivery)) continue;
    delivery.pages->ResumeWalk(delivery, static_cast<size_t>(r - receivers), command, item);
    return;
  }
}

// The module changed the page: the walker goes on from the module's place, in the panel
// it lies in and then in each panel above, as its own loops would have.
void TPageSystem::ResumeWalk(const TDelivery& delivery, size_t receiver, int command, const TQuoteUpdateItem& item) {
  const auto [first, length] = delivery.ways[receiver];
  for (size_t s = length; s-- > 0;) {
    const TStep step = delivery.steps[first + s];
    WalkFrom(*step.panel, step.index + 1, command, item);
    if (s > 0 && ModuleTakesCommand(*step.panel, command, item, *this)) step.panel->PageCommand(command, item);
  }
}

void TPageSystem::WalkCopy(TMyPanel& root, int command, const TQuoteUpdateItem& received) {
  TQuoteUpdateItem item;  // the caller's record may live in a module
  CopyForReaders(item, received);
  Walk(root, command, item);
}

void TPageSystem::BroadcastOtherwise(TMyPanel& root, int command, const TQuoteUpdateItem& item) {
  if (command < 0 || command >= kPageCommandCount || !kByKindAlone[static_cast<size_t>(command)]) {
    WalkCopy(root, command, item);
    return;
  }
  // A list not built yet has no root. (The lookup reads only the page, never the item.)
  TDelivery& delivery = deliveries_[static_cast<size_t>(command)];
  if (delivery.root != &root || !DeliveryHolds(delivery)) {
    if (delivery.inUse > 0) {  // a module sent the command again: its list is being read
      WalkCopy(root, command, item);
      return;
    }
    BuildDelivery(delivery, root, command);
  }
  Deliver(delivery, command, item);
}

bool TPageSystem::PanelsAsMet(const TDelivery& delivery) {
  for (const auto& [panel, visible] : delivery.panels) {
    if (panel->Visible != visible) return false;
  }
  return true;
}

void TPageSystem::BuildDelivery(TDelivery& delivery, TMyPanel& root, int command) {
  delivery.root = &root;
  delivery.pages = this;
  delivery.treeChanges = PageTreeChanges();
  delivery.receivers.clear();
  delivery.panels.clear();
  delivery.steps.clear();
  delivery.ways.clear();
  std::vector<TStep> way{{&root, 0}};
  CollectReceivers(delivery, way, command);
}

// The walker's own order and rules, with the way to each receiver written down: the panels
// from the root down and the child taken in each.
void TPageSystem::CollectReceivers(TDelivery& delivery, std::vector<TStep>& way, int command) {
  TMyPanel& panel = *way.back().panel;
  const TQuoteUpdateItem none{};  // a command of kinds alone does not look at the item
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    way.back().index = i;
    TPageModule& child = panel.Child(i);
    auto* nested = child.Kind() == kKindPanel ? dynamic_cast<TMyPanel*>(&child) : nullptr;
    if (nested) {
      delivery.panels.emplace_back(nested, nested->Visible);
      if (nested->Visible) {
        way.push_back({nested, 0});
        CollectReceivers(delivery, way, command);
        way.pop_back();
      }
    }
    if (ModuleTakesCommand(child, command, none, *this)) {
      delivery.receivers.push_back(&child);
      delivery.ways.emplace_back(static_cast<uint32_t>(delivery.steps.size()), static_cast<uint32_t>(way.size()));
      delivery.steps.insert(delivery.steps.end(), way.begin(), way.end());
    }
  }
}

void TPageSystem::WalkFrom(TMyPanel& root, size_t first, int command, const TQuoteUpdateItem& item) {
  // Modules may change the tree through nested commands: the child count is read anew
  // before every child.
  for (size_t i = first; i < root.ChildCount(); ++i) {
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
