/*
 * Computes the boxes of a page's modules from their stored alignment and size. AlignChildren
 * handles one level: it keeps the four edges of the free room and moves an edge inwards for each
 * aligned child, so the order top, bottom, left, right, client decides who gets the corners.
 * AlignModules collects the visible children of a panel, has their boxes computed, hands each box
 * to the callback and repeats this inside nested panels.
 */
#include "mainwin/pages/page_geometry.h"

#include <algorithm>

#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"

namespace qerno::mainwin {

std::vector<TBox> AlignChildren(const TBox& area, const std::vector<TAlignedChild>& children) {
  std::vector<TBox> boxes(children.size());
  // The room not yet taken, as edges (64-bit: stored sizes and offsets add up).
  int64_t left = area.Left, top = area.Top;
  // A negative area size counts as 0, so right and bottom never start before left and top.
  int64_t right = int64_t{area.Left} + std::max(0, area.Width);
  int64_t bottom = int64_t{area.Top} + std::max(0, area.Height);
  auto box = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    return TBox{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(std::max<int64_t>(0, r - l)),
                static_cast<int32_t>(std::max<int64_t>(0, b - t))};
  };
  // The stored size is cut to the room left and a negative one becomes 0, so the edges cannot
  // cross. A top child 700 high in an area 600 high gets 600, and the later bottom, left, right
  // and client children get height 0.
  auto extent = [](int32_t stored, int64_t room) { return std::clamp<int64_t>(stored, 0, std::max<int64_t>(0, room)); };

  // One alignment at a time, in the order the sides are taken; within one alignment the
  // stored positions give the order, and equal positions keep the children's order.
  auto ordered = [&](int32_t align, auto before) {
    std::vector<size_t> order;
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].Align == align) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return before(children[a].Stored, children[b].Stored); });
    return order;
  };
  // In an area of 800x600 at 0,0 a top child 50 high takes 0,0 800x50, a bottom child 100 high
  // 0,500 800x100, a left child 200 wide 0,50 200x450, and a client child the rest, 200,50
  // 600x450.
  for (size_t i : ordered(kAlignTop, [](const TBox& a, const TBox& b) { return a.Top < b.Top; })) {
    const int64_t h = extent(children[i].Stored.Height, bottom - top);
    boxes[i] = box(left, top, right, top + h);
    top += h;
  }
  // The stored lower edge decides, not Top: a child at 400 with height 200 goes below one at 450
  // with height 100.
  for (size_t i : ordered(kAlignBottom, [](const TBox& a, const TBox& b) {
         return int64_t{a.Top} + a.Height > int64_t{b.Top} + b.Height;
       })) {
    const int64_t h = extent(children[i].Stored.Height, bottom - top);
    boxes[i] = box(left, bottom - h, right, bottom);
    bottom -= h;
  }
  for (size_t i : ordered(kAlignLeft, [](const TBox& a, const TBox& b) { return a.Left < b.Left; })) {
    const int64_t w = extent(children[i].Stored.Width, right - left);
    boxes[i] = box(left, top, left + w, bottom);
    left += w;
  }
  for (size_t i : ordered(kAlignRight, [](const TBox& a, const TBox& b) {
         return int64_t{a.Left} + a.Width > int64_t{b.Left} + b.Width;
       })) {
    const int64_t w = extent(children[i].Stored.Width, right - left);
    boxes[i] = box(right - w, top, right, bottom);
    right -= w;
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const TAlignedChild& c = children[i];
    if (c.Align == kAlignClient) {
      // No edge moves here, so several client children all get the same box.
      boxes[i] = box(left, top, right, bottom);
    } else if (c.Align < kAlignTop || c.Align > kAlignClient) {
      // Far beyond any screen, but right + width still fits the widgets' coordinates.
      constexpr int64_t kFar = 1 << 20;
      // Unaligned children take no room from the others. An alignment value outside the enum is
      // treated the same way.
      const int64_t l = std::clamp<int64_t>(int64_t{area.Left} + c.Stored.Left, -kFar, kFar);
      const int64_t t = std::clamp<int64_t>(int64_t{area.Top} + c.Stored.Top, -kFar, kFar);
      const int64_t w = std::clamp<int64_t>(c.Stored.Width, 0, kFar);
      const int64_t h = std::clamp<int64_t>(c.Stored.Height, 0, kFar);
      boxes[i] = box(l, t, l + w, t + h);
    }
  }
  return boxes;
}

void AlignModules(TMyPanel& panel, const TBox& area, const std::function<void(TPageModule&, const TBox&)>& fn) {
  std::vector<TPageModule*> shown;
  std::vector<TAlignedChild> children;
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    // A hidden child takes no room. It enters neither list, which keeps boxes[i] matched to
    // shown[i].
    if (!child.Visible) continue;
    shown.push_back(&child);
    const TModuleLayout* layout = LayoutOf(child);
    if (!layout) {
      children.push_back({kAlignClient, {}});
      continue;
    }
    children.push_back({layout->Align, {layout->Left, layout->Top, layout->Width, layout->Height}});
  }
  const std::vector<TBox> boxes = AlignChildren(area, children);
  for (size_t i = 0; i < shown.size(); ++i) {
    // The callback must not remove modules from this panel, as shown holds plain pointers to them.
    fn(*shown[i], boxes[i]);
    if (auto* nested = dynamic_cast<TMyPanel*>(shown[i])) {
      // A border of 4 turns 100,50 200x80 into 104,54 192x72; a box smaller than two borders gets
      // size 0 inside.
      const int32_t border = std::clamp(nested->BorderWidth, 0, 100);
      const TBox& b = boxes[i];
      const TBox inside{b.Left + border, b.Top + border, std::max(0, b.Width - 2 * border),
                        std::max(0, b.Height - 2 * border)};
      AlignModules(*nested, inside, fn);
    }
  }
}

}  // namespace qerno::mainwin
