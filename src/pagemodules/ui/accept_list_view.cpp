#include "pagemodules/ui/accept_list_view.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "pagemodules/module_switches.h"
#include "platform/text_codec.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_fields.h"

namespace qerno::pagemodules {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Gbk(std::string_view bytes) { return Q(platform::GbkToUtf8(bytes)); }

// On the baseline DrawPriceText gives the prices of the same row.
void Text(QPainter& p, int x, int top, const QString& text) { p.drawText(x, TextBaseline(p, top), text); }

// The blank before the next column: a value that fills its column must not touch the next.
constexpr int kColumnGap = 2;

}  // namespace

TAcceptListView::TAcceptListView(TAcceptListGraph& list, QWidget* parent) : TBaseGraphView(list, parent), list_(list) {}

void TAcceptListView::PaintModule(QPainter& p) {
  list_.NotePaint(height());
  const uint32_t kbg = static_cast<uint32_t>(channel::KBG) & 0xFFFFFF;
  p.fillRect(QRect(0, 0, width(), height()), Bgr(kbg));
  const auto& words = channel::TickNatureWords;
  const int kind = list_.HasCode() ? channel::CodeTable[static_cast<size_t>(list_.CodeIndex())].Kind : 0;
  const bool wide = kind > 9;

  p.setFont(ModuleFont(9));
  p.setPen(QColor(255, 255, 0));
  if (list_.ShowName) {
    if (list_.HasCode()) {
      const channel::TCodeEntry& e = channel::CodeTable[static_cast<size_t>(list_.CodeIndex())];
      Text(p, 0, 0, Gbk(channel::FixedText(e.Name)) + "[" + Gbk(channel::FixedText(e.Code)) + "]成交列表");
    }
  } else if (wide) {
    Text(p, 12, 0, "时间");
    Text(p, 90, 0, "最新价");
    Text(p, 188, 0, Q(words[channel::kWordLots]));
  } else {
    Text(p, 8, 0, "时间");
    Text(p, 80, 0, "最新价");
    Text(p, 138, 0, Q(words[channel::kWordLots]));
    if (list_.TradeHintMode) {
      Text(p, 198, 0, "买卖提示");
    } else {
      Text(p, 188, 0, Q(words[channel::kWordOpen]));
      Text(p, 220, 0, Q(words[channel::kWordClose]));
    }
  }

  p.setFont(ModuleFont(12));
  const QColor timeColor = Bgr(0xFFFFFF - kbg);
  const bool bothSides = ModuleSwitches().OpenFlatVolX2;
  int i = 0;
  for (const TAcceptListRecord& row : list_.Rows) {
    const int y = i * TAcceptListGraph::kRowHeight + TAcceptListGraph::kTitleHeight;
    if (y >= height()) break;
    ++i;
    const int timeX = wide ? 12 : 8;
    const int priceX = wide ? 90 : 68;
    const int volumeX = wide ? 188 : 138;
    const int volumeEnd = wide ? width() - kTextEdgeGap : 188;
    // A value too wide for its column (a price or a volume near 2^31) is drawn in a
    // smaller face, or cut with an ellipsis, rather than over the next column or cut
    // unmarked at its edge, where it would read as another value.
    p.setPen(timeColor);
    DrawTextWithin(p, timeX, priceX - kColumnGap, y, Q(row.Time));
    p.setPen(Bgr(list_.PriceColor(row)));
    DrawPriceTextWithin(p, priceX, volumeX - kColumnGap, y, row.Price);
    const QString arrow = Q(std::string(channel::ColorToArrow(row.Color)));
    p.setPen(QColor(255, 255, 0));
    const int volumeRight = volumeEnd - (wide ? 0 : kColumnGap) - p.fontMetrics().horizontalAdvance(arrow);
    const int arrowX = DrawTextWithin(p, volumeX, volumeRight, y, Q(row.Volume));
    p.setPen(Bgr(row.Color));
    Text(p, arrowX, y, arrow);
    if (wide) continue;
    if (list_.TradeHintMode) {
      DrawTextWithin(p, 188, width() - kTextEdgeGap, y, Q(TradeHintText(row)));
    } else {
      const auto [open, close] = ShownCounts(row, bothSides);
      DrawTextWithin(p, 188, 228 - kColumnGap, y, Q(open));
      DrawTextWithin(p, 228, width() - kTextEdgeGap, y, Q(close));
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
