#include "pagemodules/ui/label_graph_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <array>
#include <utility>

#include "mainwin/frm_main.h"
#include "pagemodules/module_switches.h"
#include "pagemodules/ui/frm_label_cfg.h"
#include "platform/text_codec.h"
#include "quotechannel/store/program_files.h"

namespace qerno::pagemodules {

namespace {

QString Gbk(std::string_view bytes) { return QString::fromStdString(platform::GbkToUtf8(bytes)); }
constexpr uint32_t kOrderRowBackground = 0x333333;
constexpr uint32_t kCaptionColor = 0xFFFF00;  // aqua
// A value ends this far right of its field's x, five pixels before its column does.
constexpr int kValueRight = 120;

}  // namespace

TLabelGraphView::TLabelGraphView(TLabelGraph& board, QWidget* parent) : TBaseGraphView(board, parent), board_(board) {
  OpenDialog = [this](TLabelGraph& target) {
    TfrmLabelCFG dialog(target, this);
    dialog.exec();
  };
  // The main window decides what a double click opens (the depth window, an order).
  OnDblClick = [this](int32_t code, const std::string& caption, bool ctrl, uint64_t stamp) {
    if (auto* main = qobject_cast<mainwin::TfrmMain*>(window())) main->LabelGraphDblClick(code, caption, ctrl, stamp);
  };
  setMouseTracking(true);
  // The boards' bid and ask rows stand out while the main window can make an order of a
  // double click on them.
  if (!ModuleSwitches().OrderRowsMarked) {
    ModuleSwitches().OrderRowsMarked = [] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<mainwin::TfrmMain*>(top)) return main->TradeProgramAttached() || main->OrderPanelShown();
      }
      return false;
    };
  }
}

int32_t TLabelGraphView::FieldAt(QPoint at) const {
  std::array<std::pair<int32_t, int32_t>, kLabelFieldCount> places;
  for (size_t f = 0; f < places.size(); ++f) places[f] = {board_.Places[f].x, board_.Places[f].y};
  return mainwin::BoardFieldAt(places, board_.RowHeight, at.x(), at.y());
}

void TLabelGraphView::PaintModule(QPainter& p) {
  const QColor background = Bgr(static_cast<uint32_t>(channel::KBG));
  p.fillRect(QRect(0, 0, width(), height()), background);
  if (board_.HasCode()) {
    const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(board_.CodeIndex())];
    p.setFont(ModuleFont(19, true));
    p.setPen(QColor(255, 255, 0));
    const QString name = Gbk(channel::FixedText(entry.Name));
    const int baseline = TextBaseline(p, 3);
    p.drawText(10, baseline, name);
    const TModuleSwitches& s = ModuleSwitches();
    if (!s.alasNoShow) {
      const QString code = Gbk(s.alas ? channel::FixedText(entry.TradeCode) : channel::FixedText(entry.Code));
      p.drawText(p.fontMetrics().horizontalAdvance(name) + 30, baseline, code);
    }
  }

  const bool marked = board_.OrderRowsMarked();
  p.setFont(ModuleFont(12));
  const int cellWidth = p.fontMetrics().horizontalAdvance("8888888");
  for (int f = 0; f < kLabelFieldCount; ++f) {
    const TLabelPlace& place = board_.Places[static_cast<size_t>(f)];
    if (place.x < 0) continue;
    const TLabelCell cell = board_.Cell(f);
    const bool valueShown = !cell.Text.empty() && cell.Text != channel::kNoValueText;
    // The value's cell first, so that it never covers the end of a long caption. It spans
    // the field's row, not the font's taller line, which would reach the row below.
    const int right = place.x + kValueRight;
    if (valueShown) {
      const QColor cellBack = marked && board_.IsOrderRow(f) ? Bgr(kOrderRowBackground) : background;
      const int left = right - cellWidth;
      p.fillRect(QRect(left, place.y, place.x + kColumnWidth - left, board_.RowHeight), cellBack);
    }
    p.setPen(Bgr(kCaptionColor));
    p.drawText(place.x, TextBaseline(p, place.y), QString::fromStdString(board_.Titles.Fields[static_cast<size_t>(f)]));
    if (!valueShown) continue;
    // Right-aligned by what is drawn (point, smaller decimals and shift included): the
    // value ends at its column's edge, before the next column's caption.
    p.setPen(Bgr(cell.Color));
    DrawPriceText(p, right - PriceTextWidth(p, cell.Text), place.y, cell.Text);
  }

  p.setPen(QPen(QColor(180, 0, 0), 1));
  for (int line = 1; line <= 5; ++line) {
    if (auto y = board_.LineY(line)) p.drawLine(1, *y, width(), *y);
  }
  p.drawLine(1, height() - 1, width(), height() - 1);

  // The field a Ctrl-click picked: framed in red, its caption in yellow.
  if (board_.HighlightField > 0 && board_.HighlightField < kLabelFieldCount) {
    const TLabelPlace& place = board_.Places[static_cast<size_t>(board_.HighlightField)];
    if (place.x >= 0) {
      const QRect box(place.x, place.y, kColumnWidth, board_.RowHeight);
      p.fillRect(box, Qt::black);
      p.setPen(Qt::red);
      p.drawRect(box);
      p.setPen(Qt::yellow);
      p.drawText(place.x + 1, TextBaseline(p, place.y + 1),
                 QString::fromStdString(board_.Titles.Fields[static_cast<size_t>(board_.HighlightField)]));
    }
  }
}

void TLabelGraphView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    if (ModuleSwitches().LabelCfg_Enabled && OpenDialog) {
      OpenDialog(board_);
      update();
    }
    return;
  }
  if (!(e->modifiers() & Qt::ControlModifier)) return;
  const QPoint at = e->position().toPoint();
  board_.CtrlClick(at.x(), at.y(), (e->modifiers() & Qt::AltModifier) != 0);
}

void TLabelGraphView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!OnDblClick || !board_.HasCode()) return;
  const std::string caption = mainwin::TfrmMain::BoardFieldCaption(FieldAt(e->position().toPoint()));
  OnDblClick(board_.CodeIndex(), caption, (e->modifiers() & Qt::ControlModifier) != 0, e->timestamp());
}

void TLabelGraphView::mouseMoveEvent(QMouseEvent* e) {
  // TfrmMain.LabelGraphMouseMove: the hand over a bid or ask field while an order can be
  // made from it.
  auto* main = qobject_cast<mainwin::TfrmMain*>(window());
  const bool hand = main && board_.HasCode() &&
                    main->LabelGraphMouseMove(mainwin::TfrmMain::BoardFieldCaption(FieldAt(e->position().toPoint())));
  if (hand) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
  TBaseGraphView::mouseMoveEvent(e);
}

}  // namespace qerno::pagemodules
