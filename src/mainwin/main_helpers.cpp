#include "mainwin/main_helpers.h"

#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "quotechannel/login/text_query.h"

namespace qerno::mainwin {

std::string ServerTextFor(const std::string& key,
                          const std::function<std::string(const std::string& request)>& query) {
  std::string reply = query ? query("158|" + key) : std::string();
  return reply.empty() ? std::string(kNoServerText) : reply;
}

std::string ServerTextFor(const std::string& key) {
  return ServerTextFor(key, [](const std::string& request) {
    std::string reply;
    // A key with a line end in it is refused by the query; the reply then stays empty.
    channel::QueryText(request, reply);
    return reply;
  });
}

namespace {

// A page (or the form of the pages) is never hidden here: the page switch owns its
// visibility.
bool IsPageOrForm(const TMyPanel& panel) { return panel.Parent == nullptr || panel.Parent->Parent == nullptr; }

// Hides the boards below `panel`; true when the panel shows nothing now but what this
// took away (its splitters do not count: they only part what is gone).
bool HideBoards(TMyPanel& panel) {
  bool took = false;
  bool left = false;
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    auto* nested = dynamic_cast<TMyPanel*>(&child);
    // The pages not shown are hidden by the page switch, and their boards go as well.
    if (nested && IsPageOrForm(*nested)) {
      HideBoards(*nested);
      continue;
    }
    if (!child.Visible) continue;
    if (child.Kind() == kKindLabelGraph || (nested && HideBoards(*nested))) {
      child.Visible = false;
      child.HiddenWithBoards = true;
      took = true;
      continue;
    }
    if (child.Kind() != kKindSplitter) left = true;
  }
  return took && !left;
}

void ShowBoards(TMyPanel& panel) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    const bool hidden = child.HiddenWithBoards;
    if (hidden) {
      child.Visible = true;
      child.HiddenWithBoards = false;
    }
    auto* nested = dynamic_cast<TMyPanel*>(&child);
    if (!nested) continue;
    if (hidden) PlaceSplitterBeside(panel, *nested);
    ShowBoards(*nested);
  }
}

}  // namespace

void ShowDetailBoards(TMyPanel* container, bool visible) {
  if (container == nullptr) return;
  if (visible) {
    ShowBoards(*container);
  } else {
    HideBoards(*container);
  }
}

void PlaceSplitterBeside(TMyPanel& outer, TMyPanel& column) {
  for (size_t i = 0; i < outer.ChildCount(); ++i) {
    TPageModule& child = outer.Child(i);
    if (child.Kind() != kKindSplitter) continue;
    TModuleLayout* splitter = LayoutOf(child);
    const TModuleLayout* place = LayoutOf(column);
    if (splitter != nullptr && place != nullptr) splitter->Left = place->Left - 3;
    return;
  }
}

}  // namespace qerno::mainwin
