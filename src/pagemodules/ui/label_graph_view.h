#pragma once
// The label board on screen: the instrument's name and code, the placed fields in two
// columns with their captions, the separator lines; Ctrl-clicks edit the places, a right
// click opens the label dialog when the settings allow it.
#include <QPoint>
#include <QRegion>
#include <QString>
#include <QTimer>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pagemodules/label_graph.h"
#include "pagemodules/ui/base_graph_view.h"

namespace qerno::pagemodules {

// How a field's caption and value share their column on the board.
struct TLabelFieldFit {
  QString Caption;        // as drawn: whole, or cut with an ellipsis
  int ValuePoints = 12;   // the face of the value
  int ValueWidth = 0;     // as drawn, its leading blank included
  QString ValueCut;       // the value cut with an ellipsis; empty: drawn whole
};

class TLabelGraphView : public TBaseGraphView {
 public:
  TLabelGraphView(TLabelGraph& board, QWidget* parent = nullptr);
  ~TLabelGraphView() override;

  TLabelGraph& Board() const { return board_; }
  // The label dialog, shown modally (replaced in tests).
  std::function<void(TLabelGraph&)> OpenDialog;
  // A double click on the board's instrument at the field captioned `caption` ("" none):
  // the main window's (depth window, order ticket or trading program). `stamp` is the
  // event's time.
  std::function<void(int32_t code, const std::string& caption, bool ctrl, uint64_t stamp)> OnDblClick;
  // The board's field under a point (its text line), -1 none.
  int32_t FieldAt(QPoint at) const;
  // How the last paint drew a field.
  const TLabelFieldFit& ShownField(int field) const { return shown_.at(static_cast<size_t>(field)); }
  // Where a field's caption, value and cell may paint: what a change of the field repaints.
  QRect FieldRect(int field) const;
  // Fields drawn since the view was made (tests count what a paint drew).
  uint64_t FieldsDrawn() const { return fieldsDrawn_; }

 protected:
  void PaintModule(QPainter& p) override;
  // A paint of a board whose look stayed draws again only the fields whose value or
  // colour is another than its frame shows: a list of whole quotes (some times a second
  // on 2.0) repaints the board on screen, most of it as it was.
  QRegion Renewed(const QRegion& asked, bool fresh) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TLabelGraph& board_;
  std::array<TLabelFieldFit, kLabelFieldCount> shown_;
  bool markedShown_ = false;  // the order rows as the last paint marked them
  platform::TFramePacer* livePacer_;
  // The fields items changed since the last tick, and what each field showed when it
  // was last painted: a tick repaints the fields whose value or colour is another now.
  std::bitset<kLabelFieldCount> changedFields_;
  std::array<std::optional<TLabelCell>, kLabelFieldCount> shownCells_;
  // Everything the board's picture depends on but its fields' values and colours: the
  // size, the instrument's name, the fonts, the background, the layout and captions.
  std::string LookKey() const;
  std::string paintedLook_;  // of the frame as its last whole paint drew it
  uint64_t fieldsDrawn_ = 0;
};

}  // namespace qerno::pagemodules
