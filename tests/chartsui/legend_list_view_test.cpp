// The legend list view offscreen: the rows it paints for a chart's lines, and a press in a
// check square that hides the line on the chart.
#include "charts/ui/legend_list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "charts/easy_graph.h"
#include "charts/legend_list.h"
#include "platform/text_codec.h"
#include "quotechannel/store/indicator_def.h"
#include "support/screenshot.h"

namespace qerno::charts {
namespace {

namespace ch = qerno::channel;

// Takes a point in the target's own coordinates. sendEvent delivers each event before it returns,
// so the caller can check the outcome on the next line without running an event loop.
void Press(QWidget* target, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, {}, {});
  QApplication::sendEvent(target, &release);
}

TEST(LegendListViewTest, PaintsTheRowsAndHidesALineOnAPressInItsSquare) {
  // The definitions are a global that outlives the test, so it is emptied here and again at the
  // end to keep these names out of other tests.
  ch::IndicatorDefs = {};
  // The name is stored as GBK bytes within the field's size, while the caption below is compared
  // with the literal that was converted.
  platform::StoreFixedField(ch::IndicatorDefs[1].Name, sizeof ch::IndicatorDefs[1].Name, platform::Utf8ToGbk("移动平均"));
  platform::StoreFixedField(ch::IndicatorDefs[2].Name, sizeof ch::IndicatorDefs[2].Name, platform::Utf8ToGbk("成交量"));
  TEasyGraph chart;
  const struct {
    int32_t def;
    uint8_t style;
    uint32_t color;
  } lines[] = {{0, kDrawStyleCandle, 0x0000F0}, {1, 0, 0x00FFFF}, {2, 0, 0xFF00FF}, {-1, 0, 0xFFFFFF}};
  for (const auto& l : lines) {
    TPoints& line = chart.Series.Add();
    line.SetDefIndex(l.def);
    line.SetDrawStyle(l.style);
    line.SetColor(l.color);
    // These three values become the "(5,10,20)" after the name in the caption of row 1.
    line.P1 = 5;
    line.P2 = 10;
    line.P3 = 20;
  }
  TEGLegendList list;
  list.SetEasyGraph(&chart);
  TEGLegendListView view(list);
  view.resize(240, 100);
  view.show();
  // Even the line with definition -1 gets a row. A wrong count must stop the test, as the items
  // are indexed next.
  ASSERT_EQ(list.Items.size(), 4u);
  EXPECT_EQ(list.Items[1].Caption, "移动平均(5,10,20)");

  const TLegendRect row = list.RowRect(2);
  // Four pixels in from the left and half a row down lands inside the check square.
  Press(view.viewport(), QPoint(row.Left + 4, row.Top + list.ItemHeight / 2));
  EXPECT_FALSE(chart.Series.GetItem(2).Visible());
  EXPECT_FALSE(list.Items[2].Visible());
  EXPECT_EQ(list.ItemIndex, 2);
  // A press on the caption selects another row and leaves its line shown.
  const TLegendRect other = list.RowRect(1);
  Press(view.viewport(), QPoint(other.Left + 60, other.Top + 4));
  EXPECT_EQ(list.ItemIndex, 1);
  EXPECT_TRUE(chart.Series.GetItem(1).Visible());
  ASSERT_TRUE(qerno::test::SaveScreenshot(view, "legend_list"));
  ch::IndicatorDefs = {};
}

}  // namespace
}  // namespace qerno::charts
