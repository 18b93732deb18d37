/*
 * Paints two quote panels straight from their models, keeping no figures between paints. Both
 * clear to black and stop there when no code is set, because the code indexes the shared CodeTable
 * and QuoteTable. The statistics board then shows a waiting line until records arrive, and after
 * that two comparison bars above a ladder of prices. Mouse events go back to the models.
 */
#include "pagemodules/ui/prices_stats_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>


#include "platform/text_codec.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/store/program_files.h"

namespace qerno::pagemodules {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Gbk(std::string_view bytes) { return Q(platform::GbkToUtf8(bytes)); }

// [z]: to the nearest integer, ties to the even one.
int Round(double z) { return static_cast<int>(std::clamp(std::nearbyint(z), -1e6, 1e6)); }

const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kTeal(0, 128, 128);

// The code indexes the table unchecked, so callers test HasCode first.
QString NameAndCode(int32_t code) {
  const channel::TCodeEntry& e = channel::CodeTable[static_cast<size_t>(code)];
  return Gbk(channel::FixedText(e.Name)) + "[" + Gbk(channel::FixedText(e.Code)) + "]";
}

// A line of the comparison: a bar of `part` of `whole` in one colour, the rest in another,
// the white mark in its middle, the caption before and the figures after it.
void Comparison(QPainter& p, int y, int x0, int w, const QString& caption, int64_t part, int64_t other,
                int64_t whole, const QColor& first, const QColor& rest) {
  const int full = w * 3 / 5;
  // With w 500, 30 of 40 gives 0.75 * 500 * 3 / 5 = 225 of the bar's 300 pixels. The caller must
  // keep whole above zero.
  const int split = Round(static_cast<double>(part) / static_cast<double>(whole) * w * 3 / 5);
  p.setPen(QPen(first, 3));
  p.drawLine(x0, y, x0 + split, y);
  p.setPen(QPen(rest, 3));
  p.drawLine(x0 + split, y, x0 + full, y);
  p.setPen(Qt::white);
  p.drawPoint(x0 + full / 2, y);
  const int textY = y - p.fontMetrics().height() / 2 + p.fontMetrics().ascent();
  DrawTextWithinOn(p, 0, x0, textY, caption);
  // Figures too long for the room left of the board's edge are drawn smaller, or cut with
  // an ellipsis, never cut unmarked by the edge.
  DrawTextWithinOn(p, x0 + full + 2, w - kTextEdgeGap, textY, QString::number(part) + ":" + QString::number(other));
}

}  // namespace

TPricesStatsView::TPricesStatsView(TPricesStats& stats, QWidget* parent) : TBaseGraphView(stats, parent), stats_(stats) {
  setToolTip(platform::PlainAsRich(Q(stats.Layout.Hint)));
}

void TPricesStatsView::PaintModule(QPainter& p) {
  p.fillRect(QRect(0, 0, width(), height()), Qt::black);
  QFont font = ModuleFont(9);
  p.setFont(font);
  p.setPen(Qt::white);
  if (!stats_.HasCode()) return;
  const int ascent = p.fontMetrics().ascent();
  if (stats_.Records.empty()) {
    DrawTextWithinOn(p, 0, width() - kTextEdgeGap, ascent, NameAndCode(stats_.CodeIndex()) + " 正在请求数据，请稍候...");
    return;
  }
  DrawTextWithinOn(p, 0, width() - kTextEdgeGap, ascent, NameAndCode(stats_.CodeIndex()) + " 交易统计");
  const TStatsSummary s = stats_.Summary();
  const int w = width();
  const int x0 = p.fontMetrics().horizontalAdvance("88888888");
  // This must stay the same test as in the row loop, which skips unpriced records without using up
  // a slot.
  const int count = static_cast<int>(std::count_if(stats_.Records.begin(), stats_.Records.end(),
                                                   [](const TPriceStatRecord& r) { return r.Price > 0; }));
  // The top 60 pixels are kept for the title and comparisons: height 360 with 30 priced rows gives
  // a pitch of 10. The inner max avoids dividing by zero, the outer keeps the pitch valid as a
  // pixel size.
  const int pitch = std::max(1, (height() - 60) / std::max(1, count));
  if (p.fontMetrics().height() > pitch) {
    font.setPixelSize(pitch);
    p.setFont(font);
  }
  // The floor of 20 keeps tiny volumes from filling the width and the divisor above zero.
  const double scale = static_cast<double>(std::max<int64_t>(20, s.M));
  // Comparison divides by s.V, so this return has to come before it.
  if (s.V <= 0) return;

  Comparison(p, 30, x0, w, "开平对比", s.Opened(), s.Closed(), s.V, kBlue, kYellow);
  Comparison(p, 42, x0, w, "多空对比", s.B, s.V - s.B, s.V, QColor(230, 0, 0), QColor(0, 210, 0));
  QPen dotted(Qt::white, 1, Qt::DotLine);
  p.setPen(dotted);
  p.drawLine(x0 + w * 3 / 5 / 2, 28, x0 + w * 3 / 5 / 2, 44);

  const int32_t last = channel::QuoteTable[static_cast<size_t>(stats_.CodeIndex())].Last;
  int i = 0;
  for (const TPriceStatRecord& r : stats_.Records) {
    if (r.Price <= 0) continue;
    const int y = pitch * i + 60;
    const bool current = r.Price == last;
    QFont rowFont = p.font();
    // The row font starts from the painter's current one, so the underline must also be switched
    // off again after the current price.
    rowFont.setUnderline(current);
    p.setFont(rowFont);
    p.setPen(current ? kTeal : QColor(Qt::white));
    const int textY = y - p.fontMetrics().height() / 2 + p.fontMetrics().ascent();
    // At a pitch of 8 or less, prices would crowd: only every third row and the current price are
    // labelled.
    if (pitch > 8 || current || i % 3 == 0) DrawTextWithinOn(p, 0, x0 - 1, textY, QString::number(r.Price));
    // Volume 100 with a change of 20 splits into 60 opened and 40 closed. Widening comes first so
    // that the sum is made in 64 bits.
    const int64_t opened = (int64_t{r.Volume} + r.OIChange) / 2;
    const int64_t closed = (int64_t{r.Volume} - r.OIChange) / 2;
    // At scale 200 and w 500, 60 opened of 100 makes a 150 and u 250: blue ends 90 pixels after
    // x0, yellow 150. The floor of 1 leaves a mark for the smallest volume.
    const int a = std::max(1, Round(static_cast<double>(opened) / scale * w));
    const int u = std::max(1, Round(static_cast<double>(r.Volume) / scale * w));
    p.setPen(QPen(kBlue, 3));
    p.drawLine(x0, y, x0 + Round(a * 3.0 / 5), y);
    if (u > a) {
      p.setPen(QPen(kYellow, 3));
      p.drawLine(x0 + Round(a * 3.0 / 5), y, x0 + Round(u * 3.0 / 5), y);
    }
    if (pitch > 8 || current) {
      p.setPen(current ? kTeal : QColor(Qt::white));
      DrawTextWithinOn(p, x0 + Round(u * 3.0 / 5) + 15, w - kTextEdgeGap, textY,
                       QString::number(opened) + ":" + QString::number(closed));
    }
    ++i;
  }
}

void TPricesStatsView::mouseDoubleClickEvent(QMouseEvent*) { stats_.RequestStats(); }

TSimpleLabelView::TSimpleLabelView(TSimpleLabel& label, QWidget* parent) : TBaseGraphView(label, parent), label_(label) {}

void TSimpleLabelView::PaintModule(QPainter& p) {
  p.fillRect(QRect(0, 0, width(), height()), Qt::black);
  p.setFont(ModuleFont(12));
  if (!label_.HasCode()) return;
  const int top = 2 + p.fontMetrics().ascent();
  p.setPen(label_.Locked ? QColor(0, 255, 255) : QColor(255, 255, 0));
  const QString name = Gbk(channel::FixedText(channel::CodeTable[static_cast<size_t>(label_.CodeIndex())].Name));
  // What the label's width does not hold is cut with an ellipsis, not by its edge.
  const int edge = width() - kTextEdgeGap;
  int x = DrawTextWithinOn(p, 10, edge, top, name) + 10;
  for (int field : kSimpleLabelFields) {
    if (x >= edge) break;
    // Set afresh for each field, so one cell's colour cannot carry over to the next.
    channel::TColor color = channel::kColorYellow;
    std::string text;
    channel::FormatQuoteCell(label_.CodeIndex(), field, color, text);
    p.setPen(Bgr(color));
    x = DrawTextWithinOn(p, x, edge, top, Q(text)) + 20;
  }
}

// Only the modifier is tested, so Ctrl with any mouse button toggles the lock.
void TSimpleLabelView::mousePressEvent(QMouseEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) label_.ToggleLocked();
}

}  // namespace qerno::pagemodules
