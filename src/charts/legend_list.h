#pragma once
// The legend list of a chart (TEGLegendList): one row per line of the bound chart, in the
// chart's order, with a check square for the line's visibility, a colour swatch and the
// line's caption. A press in a row's check square shows or hides that line. The chart
// refills the list whenever its lines change. No widget types: the list view paints the
// rows and forwards presses. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "charts/easy_graph.h"

namespace qerno::charts {

inline constexpr uint32_t kLegendColorMask = 0x03FFFFFF;  // bits 0..25
inline constexpr uint32_t kLegendVisibleBit = 1u << 26;
inline constexpr char kCandleLineCaption[] = "K线";
inline constexpr uint8_t kDrawStyleCandle = 4;
// An empty caption is drawn as this, in kEmptyCaptionColor.
inline constexpr char kEmptyCaptionText[] = "----";
inline constexpr uint32_t kEmptyCaptionColor = 0xC0C0C0;
inline constexpr int kLegendSwatchWidth = 20;
inline constexpr int kLegendGap = 5;

struct TLegendRow {
  std::string Caption;
  uint32_t Object = 0;  // colour in bits 0..25, visible in bit 26
  uint32_t Color() const { return Object & kLegendColorMask; }
  bool Visible() const { return (Object & kLegendVisibleBit) != 0; }
};

// Where one row draws, in the list's pixels (right and bottom exclusive).
struct TLegendRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const TLegendRect&) const = default;
};
struct TLegendRowLayout {
  TLegendRect Check;  // empty without check boxes
  TLegendRect Swatch;
  TLegendRect Text;
};
TLegendRowLayout LegendRowLayout(const TLegendRect& row, bool checkBoxes);

class TEGLegendList {
 public:
  TEGLegendList();
  // Unbinds itself from its chart.
  ~TEGLegendList();
  TEGLegendList(const TEGLegendList&) = delete;
  TEGLegendList& operator=(const TEGLegendList&) = delete;

  TEasyGraph* EasyGraph() const { return watch_.Chart(); }
  // Binds the list to a chart (null unbinds) and refills it.
  void SetEasyGraph(TEasyGraph* chart);
  bool CheckBoxes() const { return checkBoxes_; }
  void SetCheckBoxes(bool value);

  std::vector<TLegendRow> Items;
  int ItemIndex = -1;
  int TopIndex = 0;
  int ItemHeight = 16;
  int Width = 0;

  // The rows anew from the chart's lines. When the row count stays, the selected row is
  // kept and OnClick fires; otherwise nothing is selected.
  void Refill(int unused = -1);

  // The row under a point of the list, -1 below the last row or above the first.
  int RowAt(int y) const;
  TLegendRect RowRect(int row) const;
  // A left-button press: in a row's check square (with check boxes) the line's visibility
  // flips; any press on a row selects it and fires OnClick.
  void LeftButtonDown(int x, int y);

  std::function<void()> OnClick;
  std::function<void()> OnInvalidate;  // the view repaints

 private:
  void Invalidate();
  // The bound chart went: nothing is left to show.
  void ChartGone();

  // Cleared by the chart when it goes first.
  TChartWatch watch_;
  bool checkBoxes_ = true;
};

}  // namespace qerno::charts
