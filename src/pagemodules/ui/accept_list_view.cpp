#include "pagemodules/ui/accept_list_view.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include <QMouseEvent>
#include <QPainter>

#include "pagemodules/module_switches.h"
#include "platform/text_codec.h"
#include "platform/ui/shaped_text.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_fields.h"

namespace qerno::pagemodules {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Gbk(std::string_view bytes) { return Q(platform::GbkToUtf8(bytes)); }

// On the baseline DrawPriceText gives the prices of the same row.
void Text(QPainter& p, int x, int top, const QString& text) { platform::DrawShapedText(p, x, TextBaseline(p, top), text); }

// The blank before the next column: a value that fills its column must not touch the next.
constexpr int kColumnGap = 2;

}  // namespace

TAcceptListView::TAcceptListView(TAcceptListGraph& list, QWidget* parent) : TBaseGraphView(list, parent), list_(list) {}

TAcceptListView::TShown TAcceptListView::ShownNow() const {
  TShown shown;
  shown.Width = width();
  shown.Height = height();
  shown.Background = static_cast<uint32_t>(channel::KBG) & 0xFFFFFF;
  const auto& words = channel::TickNatureWords;
  const int kind = list_.HasCode() ? channel::CodeTable[static_cast<size_t>(list_.CodeIndex())].Kind : 0;
  shown.Wide = kind > 9;
  shown.ShowName = list_.ShowName;
  shown.TradeHintMode = list_.TradeHintMode;
  if (list_.ShowName) {
    if (list_.HasCode()) {
      const channel::TCodeEntry& e = channel::CodeTable[static_cast<size_t>(list_.CodeIndex())];
      shown.Title = {Gbk(channel::FixedText(e.Name)) + "[" + Gbk(channel::FixedText(e.Code)) + "]成交列表"};
    }
  } else {
    shown.Title = {Q(words[channel::kWordLots]), Q(words[channel::kWordOpen]), Q(words[channel::kWordClose])};
  }
  const bool bothSides = ModuleSwitches().OpenFlatVolX2;
  for (const TAcceptListRecord& row : list_.Rows) {
    if (static_cast<int>(shown.Rows.size()) * TAcceptListGraph::kRowHeight + TAcceptListGraph::kTitleHeight >= height()) break;
    TShownRow& r = shown.Rows.emplace_back();
    r.Time = row.Time;
    r.Price = row.Price;
    r.PriceColor = static_cast<uint32_t>(list_.PriceColor(row));
    r.Volume = row.Volume;
    r.Arrow = std::string(channel::ColorToArrow(row.Color));
    r.Color = static_cast<uint32_t>(row.Color);
    if (shown.Wide) continue;
    if (list_.TradeHintMode) {
      r.Open = TradeHintText(row);
    } else {
      std::tie(r.Open, r.Close) = ShownCounts(row, bothSides);
    }
  }
  return shown;
}

QRect TAcceptListView::RowRect(size_t row) const {
  const int y = static_cast<int>(row) * TAcceptListGraph::kRowHeight + TAcceptListGraph::kTitleHeight;
  return QRect(0, y, width(), TAcceptListGraph::kRowHeight) & rect();
}

QRegion TAcceptListView::Renewed(const QRegion& asked, bool fresh) {
  TShown now = ShownNow();
  const auto sameFrame = [&] {
    TShown a = now, b = shown_;
    a.Rows.clear();
    b.Rows.clear();
    return a == b;
  };
  if (fresh || !haveShown_ || !sameFrame()) {
    shown_ = std::move(now);
    haveShown_ = true;
    return rect();
  }
  // How many rows the list moved up since the frame was drawn: the fewest by which every
  // row drawn before that is still in the list shows what it showed.
  const std::vector<TShownRow>& before = shown_.Rows;
  const std::vector<TShownRow>& rows = now.Rows;
  const auto movedBy = [&](size_t k) {
    for (size_t i = 0; i < rows.size() && i + k < before.size(); ++i) {
      if (!(rows[i] == before[i + k])) return false;
    }
    return true;
  };
  size_t k = 0;
  while (k < before.size() && !movedBy(k)) ++k;
  QRegion renewed;
  QRegion moved;
  if (k > 0 && k < before.size()) {
    // The rows that stay move up in the frame as they move in the list.
    const int dy = static_cast<int>(k) * TAcceptListGraph::kRowHeight;
    const QRect from = QRect(QPoint(0, RowRect(k).top()), QPoint(width() - 1, RowRect(before.size() - 1).bottom())) & rect();
    QImage& frame = FrameImage();
    const qsizetype line = frame.bytesPerLine();
    for (int y = from.top(); y <= from.bottom(); ++y) {
      std::memcpy(frame.scanLine(y - dy), frame.constScanLine(y), static_cast<size_t>(line));
    }
    moved = from.translated(0, -dy);
  }
  for (size_t i = 0; i < std::max(rows.size(), before.size()); ++i) {
    // A row keeps its pixels when it shows what its row showed, and that row was whole in
    // the frame (one the list's foot cut shows more once it moved up).
    const bool kept = i < rows.size() && i + k < before.size() &&
                      (k == 0 || RowRect(i + k).height() == TAcceptListGraph::kRowHeight);
    if (!kept) renewed += RowRect(i);
  }
  shown_ = std::move(now);
  // The screen shows what the frame holds only where this paint copies it.
  if (const QRegion rest = (moved + renewed) - asked; !rest.isEmpty()) update(rest);
  return renewed;
}

void TAcceptListView::PaintModule(QPainter& p) {
  list_.NotePaint(height());
  const TShown& shown = shown_;
  const QRegion painted = p.hasClipping() ? p.clipRegion() : QRegion(rect());
  p.fillRect(QRect(0, 0, width(), height()), Bgr(shown.Background));
  const bool wide = shown.Wide;

  p.setFont(ModuleFont(9));
  p.setPen(QColor(255, 255, 0));
  if (painted.intersects(QRect(0, 0, width(), TAcceptListGraph::kTitleHeight))) {
    if (shown.ShowName) {
      if (!shown.Title.isEmpty()) Text(p, 0, 0, shown.Title[0]);
    } else {
      const QStringList& words = shown.Title;
      if (wide) {
        Text(p, 12, 0, "时间");
        Text(p, 90, 0, "最新价");
        Text(p, 188, 0, words[0]);
      } else {
        Text(p, 8, 0, "时间");
        Text(p, 80, 0, "最新价");
        Text(p, 138, 0, words[0]);
        if (shown.TradeHintMode) {
          Text(p, 198, 0, "买卖提示");
        } else {
          Text(p, 188, 0, words[1]);
          Text(p, 220, 0, words[2]);
        }
      }
    }
  }

  p.setFont(ModuleFont(12));
  const QColor timeColor = Bgr(0xFFFFFF - shown.Background);
  for (size_t i = 0; i < shown.Rows.size(); ++i) {
    if (!painted.intersects(RowRect(i))) continue;
    ++rowsDrawn_;
    const TShownRow& row = shown.Rows[i];
    const int y = RowRect(i).top();
    const int timeX = wide ? 12 : 8;
    const int priceX = wide ? 90 : 68;
    const int volumeX = wide ? 188 : 138;
    const int volumeEnd = wide ? width() - kTextEdgeGap : 188;
    // A value too wide for its column (a price or a volume near 2^31) is drawn in a
    // smaller face, or cut with an ellipsis, rather than over the next column or cut
    // unmarked at its edge, where it would read as another value.
    p.setPen(timeColor);
    DrawTextWithin(p, timeX, priceX - kColumnGap, y, Q(row.Time));
    p.setPen(Bgr(row.PriceColor));
    DrawPriceTextWithin(p, priceX, volumeX - kColumnGap, y, row.Price);
    const QString arrow = Q(row.Arrow);
    p.setPen(QColor(255, 255, 0));
    const int volumeRight = volumeEnd - (wide ? 0 : kColumnGap) - platform::ShapedTextWidth(p, arrow);
    const int arrowX = DrawTextWithin(p, volumeX, volumeRight, y, Q(row.Volume));
    p.setPen(Bgr(row.Color));
    Text(p, arrowX, y, arrow);
    if (wide) continue;
    if (shown.TradeHintMode) {
      DrawTextWithin(p, 188, width() - kTextEdgeGap, y, Q(row.Open));
    } else {
      DrawTextWithin(p, 188, 228 - kColumnGap, y, Q(row.Open));
      DrawTextWithin(p, 228, width() - kTextEdgeGap, y, Q(row.Close));
    }
  }
}

void TAcceptListView::resizeEvent(QResizeEvent* e) {
  list_.SetClientHeight(height());
  TBaseGraphView::resizeEvent(e);
}

void TAcceptListView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) list_.ToggleTradeHintMode();
}

void TAcceptListView::mouseDoubleClickEvent(QMouseEvent*) { list_.SetShowName(!list_.ShowName); }

}  // namespace qerno::pagemodules
