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

void ShowDetailBoards(TMyPanel* container, bool visible) {
  if (container == nullptr) return;
  for (size_t i = 0; i < container->ChildCount(); ++i) {
    TPageModule& child = container->Child(i);
    if (child.Kind() == kKindLabelGraph) {
      if (TMyPanel* column = container->Parent) {
        column->Visible = visible;
        if (visible && column->Parent != nullptr) PlaceSplitterBeside(*column->Parent, *column);
      }
      return;
    }
    if (auto* panel = dynamic_cast<TMyPanel*>(&child)) ShowDetailBoards(panel, visible);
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
