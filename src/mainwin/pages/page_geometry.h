#pragma once
// Where the modules of a page go: each by the alignment and size stored in its layout,
// the way the page was laid out when it was saved. Plain geometry, no widgets.
#include <cstdint>
#include <functional>
#include <vector>

namespace qerno::mainwin {

class TMyPanel;
class TPageModule;

// Pixels; width and height never negative.
struct TBox {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TBox&) const = default;
};

// Stored alignments: none, top, bottom, left, right, client.
enum TAlignKind : int32_t { kAlignNone = 0, kAlignTop, kAlignBottom, kAlignLeft, kAlignRight, kAlignClient };

struct TAlignedChild {
  int32_t Align = kAlignNone;
  TBox Stored;  // as stored: position within the parent, width and height
};

// The boxes of the children within area, in the children's order. Top-aligned children
// stack down from the top (ordered by their stored top), bottom-aligned ones up from the
// bottom (the lowest first), then left- and right-aligned ones fill the height that is
// left from the sides inwards, and client-aligned ones take what remains. Each keeps its
// stored height (top, bottom) or width (left, right), cut to the room left. Unaligned
// children keep their stored box, placed relative to the area.
std::vector<TBox> AlignChildren(const TBox& area, const std::vector<TAlignedChild>& children);

// Every visible module and nested panel below panel with its box, parents before their
// children. A nested panel's own modules are aligned inside it, within its border; a
// module built without a stored layout fills its panel.
void AlignModules(TMyPanel& panel, const TBox& area, const std::function<void(TPageModule&, const TBox&)>& fn);

}  // namespace qerno::mainwin
