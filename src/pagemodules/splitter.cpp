#include "pagemodules/splitter.h"

#include <algorithm>

namespace qerno::pagemodules {

int32_t TSplitter::Colour() const {
  return Layout.Settings.ReadInteger("color", kSplitterColour) != 0 ? kStoredSplitterColour : kSplitterColour;
}

mainwin::TPageModule* TSplitter::Neighbour() const {
  mainwin::TMyPanel* panel = dynamic_cast<mainwin::TMyPanel*>(Parent);
  if (!panel) return nullptr;
  // The last visible module of the same side placed before the splitter: by stored
  // position first, as the panel lays them out, then by order.
  mainwin::TPageModule* best = nullptr;
  const mainwin::TModuleLayout* bestLayout = nullptr;
  const auto before = [this](const mainwin::TModuleLayout& l) {
    switch (Layout.Align) {
      case 1: return l.Top <= Layout.Top;
      case 2: return l.Top >= Layout.Top;
      case 3: return l.Left <= Layout.Left;
      default: return l.Left >= Layout.Left;
    }
  };
  for (size_t i = 0; i < panel->ChildCount(); ++i) {
    mainwin::TPageModule& child = panel->Child(i);
    if (&child == this) break;
    const mainwin::TModuleLayout* layout = mainwin::LayoutOf(child);
    if (!layout || !child.Visible || layout->Align != Layout.Align || !before(*layout)) continue;
    const bool closer = !bestLayout || (Vertical() ? (Layout.Align == 1 ? layout->Top >= bestLayout->Top
                                                                         : layout->Top <= bestLayout->Top)
                                                   : (Layout.Align == 3 ? layout->Left >= bestLayout->Left
                                                                        : layout->Left <= bestLayout->Left));
    if (closer) {
      best = &child;
      bestLayout = layout;
    }
  }
  return best;
}

bool TSplitter::Drag(int32_t delta) {
  mainwin::TPageModule* neighbour = Neighbour();
  mainwin::TModuleLayout* layout = neighbour ? mainwin::LayoutOf(*neighbour) : nullptr;
  if (!layout || delta == 0) return false;
  // Towards the far side the neighbour grows for top and left splitters, shrinks for the others.
  const int64_t change = (Layout.Align == 1 || Layout.Align == 3) ? delta : -int64_t{delta};
  int32_t& extent = Vertical() ? layout->Height : layout->Width;
  const auto next = static_cast<int32_t>(std::clamp<int64_t>(int64_t{extent} + change, 1, kMaxModuleExtent));
  if (next == extent) return false;
  extent = next;
  return true;
}

}  // namespace qerno::pagemodules
