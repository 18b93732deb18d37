#pragma once
// The thin Qt side of the small page modules: a widget that paints its module (through an
// off-screen frame, as the modules draw), takes instruments dropped from another module of
// the program, and repaints when the module asks; the price text drawing they share; and
// the glue that makes a module bring its widget to the page.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <string>

#include "mainwin/pages/module_widget.h"
#include "platform/ui/frame_pacer.h"
#include "pagemodules/base_graph.h"

class QPainter;

namespace qerno::pagemodules {

inline QColor Bgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The modules' fonts ("宋体", "Arial", "system"): faces that hold the Chinese characters,
// at the point size the modules name.
QFont ModuleFont(int points, bool bold = false);

// A line of the modules' text in the painter's font: one em high, its baseline 0.88 em
// below its top, as in the Chinese faces the modules' rows (20 pixels for a 12-point
// face) were laid out for. The faces here report a line half as high again (ascent 1.16
// em), and text placed by that ascent sat four pixels low, over the row below.
int TextBaseline(const QPainter& p, int top);
int TextLineHeight(const QPainter& p);

// DrawPriceText: the integer part with its top at (x, top) in the painter's font, the point
// and the decimals one point smaller after it, on the same baseline; returns the x after
// the text.
int DrawPriceText(QPainter& p, int x, int top, const std::string& text);
// How far DrawPriceText moves x, its shift included: a cell right-aligns its text by it.
int PriceTextWidth(QPainter& p, const std::string& text);
// The blank DrawPriceText leaves before the text (its shift).
int PriceTextShift(QPainter& p, const std::string& text);

// The smallest face a value shrinks to before it is cut.
inline constexpr int kSmallestFittedPoints = 8;
// Blank pixels a text keeps before a module's right edge: one that ends at the edge
// itself could be taken for cut there.
inline constexpr int kTextEdgeGap = 2;
// Text, or a price text as DrawPriceText draws it, from x to no further than `right`: in
// the painter's face when it fits; else in the largest smaller face that fits (down to
// kSmallestFittedPoints), on the same baseline; else cut to the room and ended with an
// ellipsis. A value never runs into its neighbour nor loses digits unmarked. The
// painter's face is left as it was. Both return the x after what was drawn.
int DrawTextWithin(QPainter& p, int x, int right, int top, const QString& text);
// The same with the text's baseline given instead of its top.
int DrawTextWithinOn(QPainter& p, int x, int right, int baseline, const QString& text);
int DrawPriceTextWithin(QPainter& p, int x, int right, int top, const std::string& text);

class TBaseGraphView : public QWidget {
 public:
  TBaseGraphView(TBaseGraph& module, QWidget* parent);
  ~TBaseGraphView() override;

  TBaseGraph& Module() const { return module_; }
  // The last painted frame (tests and screenshots look at it).
  const QImage& Frame() const { return frame_; }
  // The module's repaints, at most one a frame (a tick list under a busy instrument).
  platform::TFramePacer& Pacer() { return *pacer_; }

 protected:
  // Paints the whole module into the frame (clipped to the part a paint renews).
  virtual void PaintModule(QPainter& p) = 0;
  // The part of the frame a paint that was asked for `asked` paints anew (`fresh`: the
  // frame was just made and holds nothing). A module whose frame still holds most of
  // its picture, moved where it moved, renews only what changed; one that moves or
  // renews anything outside `asked` asks for that part of the screen.
  virtual QRegion Renewed(const QRegion& asked, bool fresh) { return fresh ? QRegion(rect()) : asked; }
  QImage& FrameImage() { return frame_; }
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TBaseGraph& module_;
  QImage frame_;
  platform::TFramePacer* pacer_;
};

// A module that brings its view to the page: the page host asks for the widget; the view
// goes with the module (or with its parent widget, whichever goes first).
template <class Model, class View>
class TWidgetModule : public Model, public mainwin::TModuleWidget {
 public:
  using Model::Model;
  ~TWidgetModule() override { delete view_.data(); }

  QWidget* ModuleWidget(QWidget* parent) override {
    if (!view_) {
      view_ = new View(*this, parent);
      view_->setObjectName(QString::fromStdString(this->Layout.PageKey));
    }
    return view_;
  }
  View* ModuleView() const { return view_.data(); }

 private:
  QPointer<View> view_;
};

}  // namespace qerno::pagemodules
