#pragma once
// 放大 and 缩小 of the tool bar, clicked with the mouse on the quote table of a page, and
// what each step must leave: every text of the header and of the rows on screen whole in
// its column (the text and the cell's 2-pixel margins on each side at most as wide as the
// column, in the cell's own font), no column narrower than the step's width, and no
// column narrower after the first 放大 than the table opened with.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mainwin/frm_main.h"
#include "quotetable/prices_grid.h"
#include "quotetable/ui/grid_canvas.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/screenshot.h"

namespace qerno::mainwin::test {

inline void ExpectQuoteTextsWhole(quotetable::TPricesGrid& grid, const std::string& what) {
  const quotetable::TGridLayout layout = grid.CalcLayout();
  ASSERT_GE(layout.Vert.LastFullVisibleCell, 3) << what;
  std::vector<int32_t> rows{0};
  for (int32_t r = grid.TopRow(); r <= layout.Vert.LastFullVisibleCell; ++r) rows.push_back(r);
  for (const int32_t r : rows) {
    for (int32_t c = 0; c < grid.ColCount(); ++c) {
      const std::string& text = grid.Cells(c, r);
      if (text.empty()) continue;
      const int needed =
          QFontMetrics(quotetable::ToQFont(grid.GetCellFont(c, r))).horizontalAdvance(QString::fromStdString(text));
      EXPECT_LE(needed + 4, grid.ColWidth(c)) << what << ": \"" << text << "\" in cell (" << c << ", " << r << ")";
    }
  }
  for (int32_t c = 0; c < grid.ColCount(); ++c) EXPECT_GE(grid.ColWidth(c), grid.DefaultColWidth()) << what;
}

// From a table at 9 points: 放大 four steps to 16 points and 缩小 back to 9, each checked.
// `showWide` has the site send the wide values again and waits until the table shows
// them: each step reloads the table from the quote records, which the site's own quotes
// may have replaced meanwhile.
inline void ZoomQuoteTableWithTheToolBar(TfrmMain& main, quotetable::TPricesGridModule& module,
                                         const std::function<void()>& showWide, const QString& screenshot) {
  quotetable::TPricesGrid& grid = module.Grid();
  quotetable::TPricesGridView* view = module.View();
  ASSERT_NE(view, nullptr);
  // The tool bar acts on the table that has the keyboard: a click on a row gives it.
  main.show();
  main.activateWindow();
  QApplication::processEvents();
  const quotetable::TRect row = grid.CellRect(0, 1);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.Left + 5, row.Top + 5));
  QApplication::processEvents();
  auto* bar = main.findChild<QToolBar*>("TBToolbar_ShortcutButton");
  ASSERT_NE(bar, nullptr);
  const auto click = [&](const char* name) {
    auto* item = main.findChild<QAction*>(name);
    auto* button = item ? qobject_cast<QToolButton*>(bar->widgetForAction(item)) : nullptr;
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  };

  ASSERT_EQ(grid.Font.Size, 9);
  ASSERT_NO_FATAL_FAILURE(showWide());
  ExpectQuoteTextsWhole(grid, "the table as it opened");
  std::vector<int32_t> opened;
  for (int32_t c = 0; c < grid.ColCount(); ++c) opened.push_back(grid.ColWidth(c));
  const struct {
    const char* button;
    int32_t points;
  } steps[] = {{"TBItem_Big", 10},   {"TBItem_Big", 12},   {"TBItem_Big", 14},   {"TBItem_Big", 16},
               {"TBItem_Small", 14}, {"TBItem_Small", 12}, {"TBItem_Small", 10}, {"TBItem_Small", 9}};
  bool first = true;
  for (const auto& step : steps) {
    ASSERT_NO_FATAL_FAILURE(click(step.button));
    const std::string what = std::string(step.button) + " to " + std::to_string(step.points) + " points";
    ASSERT_EQ(grid.Font.Size, step.points) << what;
    ExpectQuoteTextsWhole(grid, what);
    ASSERT_NO_FATAL_FAILURE(showWide());
    ExpectQuoteTextsWhole(grid, what + ", the wide values sent again");
    if (first) {
      ASSERT_EQ(opened.size(), static_cast<size_t>(grid.ColCount()));
      for (int32_t c = 0; c < grid.ColCount(); ++c) {
        EXPECT_GE(grid.ColWidth(c), opened[static_cast<size_t>(c)]) << "column " << c << " after the first 放大";
      }
      first = false;
    }
    if (step.points == 16) {
      ASSERT_TRUE(qerno::test::SaveScreenshot(*view, screenshot));
    }
  }
}

}  // namespace qerno::mainwin::test
