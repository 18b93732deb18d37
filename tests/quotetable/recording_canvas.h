#pragma once
// A canvas that records what a grid draws, in order.
#include <string>
#include <vector>

#include "quotetable/grid_types.h"

namespace qerno::test {}
namespace qerno::quotetable::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

struct TDrawn {
  enum class Kind { Fill, Lines, Text, Focus, Edge } kind;
  TRect rect;
  TColor color = 0;
  std::string text;
  TGridFont font;
  TTextAlign align = TTextAlign::alLeft;
  std::vector<std::pair<TPoint, TPoint>> lines;
};

class TRecordingCanvas : public TGridCanvas {
 public:
  explicit TRecordingCanvas(TRect clip) : clip_(clip) {}
  TRect ClipRect() const override { return clip_; }
  void FillRect(const TRect& rect, TColor color) override {
    drawn.push_back({TDrawn::Kind::Fill, rect, color, {}, {}, {}, {}});
  }
  void DrawLines(const std::vector<std::pair<TPoint, TPoint>>& lines, TColor color, int32_t) override {
    // Filled in member by member: from the braced list GCC 12 at -O3 warns falsely that
    // the font's name may be destroyed uninitialised (-Wmaybe-uninitialized).
    TDrawn line{TDrawn::Kind::Lines, {}, color, {}, {}, {}, {}};
    line.lines = lines;
    drawn.push_back(std::move(line));
  }
  void DrawText(const TRect& rect, const TRect&, const std::string& text, const TGridFont& font, TTextAlign align,
                TWordwrap) override {
    drawn.push_back({TDrawn::Kind::Text, rect, font.Color, text, font, align, {}});
  }
  void DrawFocusRect(const TRect& rect) override { drawn.push_back({TDrawn::Kind::Focus, rect, 0, {}, {}, {}, {}}); }
  void DrawRaisedEdge(const TRect& rect, bool, bool, bool, bool) override {
    drawn.push_back({TDrawn::Kind::Edge, rect, 0, {}, {}, {}, {}});
  }
  const TDrawn* TextAt(const std::string& text) const {
    for (const TDrawn& d : drawn) {
      if (d.kind == TDrawn::Kind::Text && d.text == text) return &d;
    }
    return nullptr;
  }
  std::vector<TDrawn> drawn;

 private:
  TRect clip_;
};

}  // namespace qerno::quotetable::test
