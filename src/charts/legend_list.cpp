/*
 * Shows a chart's lines as legend rows and turns presses on them into visibility changes and
 * selections. Binding stores the list in the chart's LegendList and sets a watch that empties the
 * rows when the chart goes. Rows are copies rebuilt by Refill, and a row's index equals the line's
 * index in the chart's Series, which is how a press finds its line.
 */
#include "charts/legend_list.h"

#include "charts/chart_series.h"
#include "charts/line_editor.h"

namespace qerno::charts {

// With check boxes, a row of {0, 0, 100, 16} gives Check {1, 1, 15, 15}, Swatch {20, 1, 40, 15}
// and Text {45, 1, 100, 15}.
TLegendRowLayout LegendRowLayout(const TLegendRect& row, bool checkBoxes) {
  TLegendRowLayout out;
  TLegendRect work{row.Left + 1, row.Top + 1, row.Right, row.Bottom - 1};
  if (checkBoxes) {
    const int side = work.Bottom - work.Top;
    out.Check = {work.Left, work.Top, work.Left + side, work.Bottom};
    work.Left = out.Check.Right + kLegendGap;
  }
  out.Swatch = {work.Left, work.Top, work.Left + kLegendSwatchWidth, work.Bottom};
  out.Text = {out.Swatch.Right + kLegendGap, row.Top + 1, row.Right, row.Bottom - 1};
  return out;
}

TEGLegendList::TEGLegendList() = default;

TEGLegendList::~TEGLegendList() {
  TEasyGraph* chart = watch_.Chart();
  if (chart && chart->LegendList == this) chart->LegendList = nullptr;
}

void TEGLegendList::SetEasyGraph(TEasyGraph* chart) {
  TEasyGraph* old = watch_.Chart();
  if (old && old != chart && old->LegendList == this) old->LegendList = nullptr;
  if (chart) {
    // A chart refills one list: the one it had before no longer follows it.
    if (chart->LegendList && chart->LegendList != this) chart->LegendList->SetEasyGraph(nullptr);
    // Has to follow the unbinding above, which sets this same field to null.
    chart->LegendList = this;
    watch_.Reset(chart, [this] { ChartGone(); });
  } else {
    watch_.Reset();
  }
  Refill(-1);
}

void TEGLegendList::SetCheckBoxes(bool value) {
  if (value == checkBoxes_) return;
  checkBoxes_ = value;
  Invalidate();
}

void TEGLegendList::Invalidate() {
  if (OnInvalidate) OnInvalidate();
}

void TEGLegendList::Refill(int) {
  const size_t oldCount = Items.size();
  const int oldIndex = ItemIndex;
  Items.clear();
  ItemIndex = -1;
  if (TEasyGraph* chart = watch_.Chart()) {
    const TSeries& series = chart->Series;
    Items.reserve(static_cast<size_t>(series.Count()));
    for (int i = 0; i < series.Count(); ++i) {
      const TPoints& line = series.GetItem(i);
      Items.push_back({LegendCaption(line),
                       (line.Color() & kLegendColorMask) | (line.Visible() ? kLegendVisibleBit : 0u)});
    }
  }
  if (TopIndex >= static_cast<int>(Items.size())) TopIndex = 0;
  Invalidate();
  // Only the counts are compared, so the old index is restored by position, whichever lines now
  // stand there.
  if (Items.size() == oldCount) {
    ItemIndex = oldIndex;
    if (OnClick) OnClick();
  }
}

TLegendRect TEGLegendList::RowRect(int row) const {
  const int top = (row - TopIndex) * ItemHeight;
  return {0, top, Width, top + ItemHeight};
}

// With TopIndex 3 and ItemHeight 16, y = 40 gives row 3 + 2 = 5.
int TEGLegendList::RowAt(int y) const {
  if (y < 0 || ItemHeight <= 0) return -1;
  const int64_t row = int64_t{TopIndex} + y / ItemHeight;
  return row < static_cast<int64_t>(Items.size()) ? static_cast<int>(row) : -1;
}

void TEGLegendList::LeftButtonDown(int x, int y) {
  const int row = RowAt(y);
  if (row < 0) return;
  if (checkBoxes_) {
    const TLegendRect r = RowRect(row);
    const TLegendRect square{r.Left + 1, r.Top + 1, r.Left + ItemHeight, r.Bottom - 1};
    if (square.Contains(x, y)) {
      TLegendRow& item = Items[static_cast<size_t>(row)];
      item.Object ^= kLegendVisibleBit;
      // Read before SetVisible, whose refill clears Items and leaves the item reference dangling.
      const bool visible = item.Visible();
      Invalidate();
      TEasyGraph* chart = watch_.Chart();
      if (chart && row < chart->Series.Count()) {
        // Through the chart's lines, which mark it for rendering and refill this list.
        chart->Series.GetItem(row).SetVisible(visible);
        if (chart->OnRepaint) chart->OnRepaint();
      }
    }
  }
  // Checked again because the refill and the callbacks above may have shortened Items.
  if (row < static_cast<int>(Items.size())) {
    ItemIndex = row;
    Invalidate();
    if (OnClick) OnClick();
  }
}

void TEGLegendList::ChartGone() {
  Items.clear();
  ItemIndex = -1;
  TopIndex = 0;
  Invalidate();
}

}  // namespace qerno::charts
