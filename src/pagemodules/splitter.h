#pragma once
// The splitter of a page (kind 8): a bar between two modules of a panel that the user drags
// to give the module before it on its side more or less room.
#include <cstdint>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::pagemodules {

inline constexpr int32_t kSplitterColour = 0xC0C0C0;  // silver
inline constexpr int32_t kStoredSplitterColour = 0x000080;  // maroon, for a stored non-zero colour
inline constexpr int32_t kMaxModuleExtent = 1 << 16;

class TSplitter : public mainwin::TLayoutModule {
 public:
  TSplitter() : TLayoutModule(mainwin::kKindSplitter) {}

  // 0x00BBGGRR: a stored colour of 0 keeps the silver, any other shows maroon.
  int32_t Colour() const;
  // Top and bottom splitters move up and down, left and right ones sideways.
  bool Vertical() const { return Layout.Align == 1 || Layout.Align == 2; }
  // The module whose room the splitter sets: the one before it on its side of its panel.
  mainwin::TPageModule* Neighbour() const;
  // Moves the splitter by delta pixels (down or right positive); false when nothing
  // changed. The neighbour keeps at least one pixel.
  bool Drag(int32_t delta);
};

}  // namespace qerno::pagemodules
