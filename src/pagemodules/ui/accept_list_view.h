#pragma once
// The tick list on screen: a title line (the instrument, or column headers), then one row
// per trade, newest last; a double click toggles the title, a right click the hints.
// A busy instrument's trades move the rows up a few at a frame: the rows already drawn
// move with them in the frame, and only the rows that show something new are drawn.
#include <QStringList>
#include <string>
#include <vector>

#include "pagemodules/accept_list_graph.h"
#include "pagemodules/ui/base_graph_view.h"

namespace qerno::pagemodules {

class TAcceptListView : public TBaseGraphView {
 public:
  TAcceptListView(TAcceptListGraph& list, QWidget* parent = nullptr);
  // Rows drawn since the view was made (tests count what a paint drew).
  uint64_t RowsDrawn() const { return rowsDrawn_; }

 protected:
  void PaintModule(QPainter& p) override;
  QRegion Renewed(const QRegion& asked, bool fresh) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // What a row shows: its texts and their colours.
  struct TShownRow {
    std::string Time, Price, Volume, Arrow, Open, Close;
    uint32_t PriceColor = 0, Color = 0;
    bool operator==(const TShownRow&) const = default;
  };
  // What the whole list shows: what every row reads beside its own record, the title,
  // and the rows that reach into the list's height.
  struct TShown {
    int Width = 0, Height = 0;
    uint32_t Background = 0;
    bool Wide = false, ShowName = false, TradeHintMode = false;
    QStringList Title;  // the instrument, or the words of the column headers
    std::vector<TShownRow> Rows;
    bool operator==(const TShown&) const = default;
  };
  TShown ShownNow() const;
  QRect RowRect(size_t row) const;

  TAcceptListGraph& list_;
  TShown shown_;  // as the frame holds it
  bool haveShown_ = false;
  uint64_t rowsDrawn_ = 0;
};

}  // namespace qerno::pagemodules
