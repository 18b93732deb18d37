// Price scales, time and date axes, grids and the plot frame.
#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_switches.h"
#include "charts/easy_graph.h"
#include "charts/ui/chart_paint.h"
#include "charts/ui/dotted_row.h"
#include "charts/ui/stroke_batch.h"
#include "charts/value_units.h"
#include "quotechannel/store/bar_keys.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/trade_time.h"

namespace qerno::charts {

namespace ch = qerno::channel;

namespace {

const QColor kGridRed(150, 0, 0);
const QColor kTickRed(210, 0, 0);
const QColor kMinorText(120, 0, 0);
constexpr int kIntradayLineRows = 42;  // one scale line per 42 px of plot height

// Text right-aligned so that it ends at x, its top at y.
void TextRightAt(QPainter& p, int x, int y, const QString& text) {
  // Adding the ascent turns the given top into the baseline that is passed on.
  const QFontMetrics fm(p.font());
  DrawChartText(p, x - TextWidth(p, text), y + fm.ascent(), text);
}

void TextAt(QPainter& p, int x, int y, const QString& text) { DrawChartText(p, x, y + QFontMetrics(p.font()).ascent(), text); }

// Where the K-line price scale sits.
bool ScaleLeft(const TEasyGraph& c) {
  // The intraday price and volume charts have their scale on the left whatever the switch says.
  return ScaleOnLeft || c.DispType == kDispIntradayPrice || c.DispType == kDispIntradayVolume;
}

// Walks the visible bars and splits each time key into a major part (year or day) and a minor part
// (month or hour), writing a label where a part changes and there is room. The plot frame is drawn
// at the end, so the early return inside the loop leaves it out as well.
void DrawKLineDateAxis(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int bottom = g.Plot.Bottom - 1;
  // No key yields this value, so the first labelled bar always counts as a change.
  int64_t lastMinor = INT64_MIN, lastMajor = INT64_MIN;
  int minorEnd = g.Plot.Left, majorEnd = g.Plot.Left;
  // Only bars that exist: a zoomed-out view may span far more slots than there are bars.
  const int64_t first = std::max<int64_t>(0, std::llround(static_cast<double>(std::max<TMDFloat>(g.View.XMin, 0))));
  // The cap at 1e15 keeps the conversion to a 64-bit integer in range for an extreme view.
  const int64_t last = std::min<int64_t>(c.BarCount - 1, static_cast<int64_t>(std::min<TMDFloat>(std::round(g.View.XMax - 2), 1e15)));
  const QFontMetrics fm(p.font());
  for (int64_t i = first; i <= last; ++i) {
    ch::TBarRecord bar;
    ch::GetBarRecord(static_cast<int32_t>(i), bar);
    int64_t key = bar.TimeKey;
    if (key == 0) continue;
    // Minute bars may carry packed date-times (the store's loaders write them): those
    // are turned into (year digit)MMDDhhmm, whose hour is the minor unit. Each key is
    // read in the form it is written in.
    const ch::TBarKeyForm form = ch::BarKeyFormOf(bar.TimeKey);
    const bool packed = ch::IsPackedBarKeyForm(form);
    if (c.PeriodType == 5 && !packed) {
      if (form == ch::TBarKeyForm::None) continue;  // a broken key: that bar has no label
      return;                                       // day keys on a short-period chart: no axis, no frame
    }
    if (packed) {
      key = form == ch::TBarKeyForm::FileDate ? ch::FileDateToInt(static_cast<uint32_t>(key))
                                              : ch::CompactTimeToInt(static_cast<uint32_t>(key));
    }
    // A day key 20240315 gives major 2024 and minor 3. A converted key 403151430 gives major 40315
    // and minor 14. In the MonthDayTime form the last four digits are a minute count shifted by
    // 300, so 600 means hour 15.
    const int64_t major = key / 10000;
    const int64_t minor = form == ch::TBarKeyForm::MonthDayTime ? (key % 10000 + 300) / 60 : key % 10000 / 100;
    const int x = BarToPixelX(g, static_cast<TMDFloat>(i));
    // The last minor value is stored only when its label is drawn, so a month or hour that lacked
    // room is tried again at its next bar.
    if (c.PeriodType != 2 && g.PixelsPerX > 1 && minor != lastMinor && x > minorEnd) {
      p.setPen(kTickRed);
      p.drawLine(x, bottom, x, bottom + 5);
      const QString text = QString::asprintf("%2d", static_cast<int>(minor));
      p.setPen(kMinorText);
      // The width of two characters centres the label, which is padded to two places, on its tick.
      const int tw = TextWidth(p, "xx");
      TextAt(p, x - tw / 2, bottom + 3, text);
      lastMinor = minor;
      minorEnd = x - tw / 2 + TextWidth(p, text);
    }
    if (major != lastMajor) {
      if (x > majorEnd) {
        p.setPen(kTickRed);
        p.drawLine(x, bottom + 1, x, rc.Height - 1);
        p.setPen(Bgr(static_cast<uint32_t>(ch::KZt)));
        // The remainder drops the year digit of a converted key: 40315 is written as 315, month
        // and day.
        const QString text = QString::asprintf("%4d", static_cast<int>(packed ? major % 10000 : major));
        TextAt(p, x + 2, bottom + 1, text);
        majorEnd = x + 2 + TextWidth(p, text);
      }
      // Stored even when the label had no room, so a crowded year or day is dropped instead of
      // being written at a later bar where it does not begin.
      lastMajor = major;
    }
  }
  // Frame: the plot grown by one pixel.
  const int l = g.Plot.Left - 1, r = g.Plot.Right, t = c.MainPic ? g.Plot.Top : std::max(0, g.Plot.Top - 1), b = g.Plot.Bottom;
  p.setPen(QColor(240, 0, 0));
  DrawStraightLine(p, l, b, r, b);
  if (ScaleLeft(c)) {
    DrawStraightLine(p, l, t, l, b);
    if (ScaleBothSides) DrawStraightLine(p, r, t, r, b);
  } else {
    DrawStraightLine(p, r, t, r, b);
  }
}

}  // namespace

// Works in two passes: the first measures a label wherever the text changes from one trade to the
// next, the second goes left to right and drops those that would touch the one before. The first
// visible trade gets an extra edge label when its text began further left.
std::vector<TTimeLabel> TradeMinuteLabels(const TEasyGraph& c, const TChartGeometry& g, const QFontMetrics& fm) {
  // Trades count from 1; the slots past the last one have no time.
  const auto trades = static_cast<double>(ch::MinuteDataStream.size() / sizeof(ch::TTickRecord));
  const double from = std::max(1.0, std::ceil(static_cast<double>(g.View.XMin)));
  // The upper bound also keeps x within the 32-bit argument that DateLabelText takes.
  const double to = std::min({trades, std::floor(static_cast<double>(g.View.XMax)), double{INT32_MAX}});
  if (!(from <= to)) return {};
  struct TPlaced {
    int Left = 0, Right = 0;
    QString Text;
  };
  std::vector<TPlaced> starts;
  std::optional<TPlaced> edge;
  // The text just before the view decides whether the first visible trade really starts a new
  // label or only continues one.
  std::string before = c.DateLabelText(static_cast<int32_t>(from) - 1);
  for (int64_t x = static_cast<int64_t>(from); x <= static_cast<int64_t>(to); ++x) {
    std::string label = c.DateLabelText(static_cast<int32_t>(x));
    const bool start = label != before;
    // The second condition can hold only at the first position, because from then on either a
    // start or the edge label exists.
    if (start || (starts.empty() && !edge)) {
      const QString text = QString::fromStdString(label);
      const int w = fm.horizontalAdvance(text);
      const int left = BarToPixelX(g, static_cast<TMDFloat>(x)) - w / 2;
      (start ? starts.emplace_back() : edge.emplace()) = TPlaced{left, left + w, text};
    }
    before = std::move(label);
  }
  const int gap = fm.horizontalAdvance(QStringLiteral("  "));
  std::vector<TTimeLabel> labels;
  // Half the minimum lies far left of any label, yet adding the gap to it cannot overflow.
  int lastRight = INT_MIN / 2;
  // The edge label gives way to the first real start: ending at 40 with a gap of 8, it is dropped
  // if that start begins at 45.
  if (edge && (starts.empty() || edge->Right + gap <= starts.front().Left)) {
    labels.push_back({edge->Left, edge->Text});
    lastRight = edge->Right;
  }
  for (const TPlaced& label : starts) {
    // A dropped label leaves lastRight alone, so the next one is measured against the last label
    // kept.
    if (label.Left < lastRight + gap) continue;
    labels.push_back({label.Left, label.Text});
    lastRight = label.Right;
  }
  return labels;
}

QString PriceText(int64_t value, int codeIndex) {
  // Without a valid instrument there is no price format to apply, so the plain number is shown.
  if (!ch::IsValidCodeIndex(codeIndex)) return QString::number(value);
  return QString::fromStdString(ch::PriceToText(value, codeIndex));
}

// Draws the value scale first, then the caption, then either the date axis, which brings its own
// frame, or a plain rectangle. It also refills the chart's ScaleLabelRows and sets ScaleDecimals
// along the way.
void DrawKLineAxes(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  const int halfText = fm.height() / 2;
  const TMDFloat span = g.View.YMax - g.View.YMin;
  const bool left = ScaleLeft(c);
  const bool fundReturn = c.SetName == FundReturnSetName;
  c.ScaleLabelRows.fill(TScaleLabelRow{0, -1, 0, 0, INT32_MAX});  // none until a scale line sets it
  // The logarithm and the divisions below need a positive, finite span; otherwise the scale is
  // left out and the label rows stay at their reset values.
  if ((c.GridStyle != 0 || c.NumbVert) && span > 0 && std::isfinite(static_cast<double>(span))) {
    const TValueUnit labels = ScaleUnit(c);
    c.ScaleDecimals = InstrumentDecimals(c.CodeIndex);
    // Draws one scale line. At or above pixel row minRow it shrinks to a short tick without a
    // label. A row of 0 or more stores the position in ScaleLabelRows, and this happens before the
    // visibility test, so lines outside the plot are recorded too; -1 stores nothing.
    auto scaleLine = [&](TMDFloat v, const QString& label, int minRow, int row) {
      const int y = ValueToPixelY(g, v);
      if (row >= 0) c.ScaleLabelRows[static_cast<size_t>(row)] = {g.Plot.Right, y, g.Plot.Right + 5, y - halfText, INT32_MAX};
      if (y < g.Plot.Top || y >= g.Plot.Bottom) return;
      if (y <= minRow) {
        p.setPen(kTickRed);
        p.drawLine(g.Plot.Left - 3, y, g.Plot.Left - 1, y);
        return;
      }
      p.setPen(kTickRed);
      if (left || ScaleBothSides) p.drawLine(g.Plot.Left - 5, y, g.Plot.Left - 1, y);
      if (!left || ScaleBothSides) p.drawLine(g.Plot.Right, y, g.Plot.Right + 4, y);
      // Labels that would start in the lowest 22 pixels are left out; the caption is drawn at the
      // bottom of the plot.
      if (c.NumbVert && y - halfText < g.Plot.Bottom - 22) {
        p.setPen(Bgr(static_cast<uint32_t>(ch::KZB)));
        if (left || ScaleBothSides) TextRightAt(p, g.Plot.Left - 5, y - halfText, label);
        if ((!left || ScaleBothSides) && c.SetName != FundRiskSetName) TextAt(p, g.Plot.Right + 5, y - halfText, label);
      }
      if (c.GridStyle != 0) DrawDottedRow(p, g.Plot.Left, g.Plot.Right, y, kGridRed);
    };
    if (fundReturn) {
      // Lines every 10 % from 0, limited to the plot.
      const int64_t up = static_cast<int64_t>(std::min<TMDFloat>(std::ceil(g.View.YMax / 10), 1000));
      // With YMin -12 and YMax 27, up is 3 and down is -2, giving lines from -20 to 30; scaleLine
      // skips those outside the plot. The caps of 1000 bound both loops.
      const int64_t down = static_cast<int64_t>(std::max<TMDFloat>(std::floor(g.View.YMin / 10), -1000));
      for (int64_t k = std::max<int64_t>(0, down); k <= up; ++k) scaleLine(k * 10, QString::asprintf("%.2f%%", k * 10.0), 20, -1);
      for (int64_t k = -1; k >= down; --k) scaleLine(k * 10, QString::asprintf("%.2f%%", k * 10.0), 5, -1);
    } else {
      const int e = static_cast<int>(std::trunc(std::log10(static_cast<double>(span) / 5)));
      // The unit is a power of ten that makes the scale values round. With YMin 3456 and a span of
      // 1234, e is 2 and the unit 100, so the lines start at 3500 and go up by 200 to 4500. The
      // minimum of 1 prevents a division by zero when the power rounds to 0.
      const int64_t unit = std::max<int64_t>(1, std::llround(std::pow(10.0, e)));
      const int64_t first = std::llround(static_cast<double>(g.View.YMin) / unit) * unit;
      const int64_t step = std::llround(static_cast<double>(span) / 5 / unit) * unit;
      for (int k = 0; k <= 5; ++k) {
        const int64_t v = first + k * step;
        scaleLine(static_cast<TMDFloat>(v), QString::fromStdString(ScaleText(static_cast<TMDFloat>(v), labels, c.CodeIndex)), 20, k);
      }
    }
  }
  p.setFont(ChartFont(9));
  p.setPen(Bgr(static_cast<uint32_t>(ch::KZt)));
  const QString caption = QString::fromStdString(c.SetName);
  if (left) {
    TextRightAt(p, g.Plot.Left - 2, g.Plot.Bottom - fm.height(), caption);
  } else {
    TextAt(p, g.Plot.Right + 3, g.Plot.Bottom - fm.height(), caption);
  }
  if (c.NumbHoriz) {
    DrawKLineDateAxis(rc);
  } else {
    p.setPen(QColor(240, 0, 0));
    p.drawRect(g.Plot.Left - 1, g.Plot.Top - 1, g.Plot.Width() + 1, g.Plot.Height() + 1);
  }
}

// Draws horizontal lines spaced evenly around the middle of the plot, then the caption, then the
// time labels and vertical grid, and last the border. Values are read back from pixel rows, so the
// lines stay evenly spaced and the labels take whatever value falls there.
void DrawIntradayAxes(TRenderContext& rc) {
  TEasyGraph& c = rc.Chart;
  QPainter& p = rc.P;
  const TChartGeometry& g = rc.G;
  const int plotH = g.Plot.Height();
  if (c.GridStyle != 0 || c.NumbVert) {
    p.setFont(ChartFont(9));
    const QFontMetrics fm(p.font());
    const int m = std::max(1, plotH / kIntradayLineRows);
    // A plot 210 pixels high gives m = 5 and a step of 21, so i runs from -4 to 4 and the
    // outermost lines lie 84 pixels from the middle.
    const double step = static_cast<double>(plotH) / (2 * m);
    const int middle = (g.Plot.Top + g.Plot.Bottom - 1) / 2;
    const bool price = c.DispType == kDispIntradayPrice;
    const bool hasLines = c.Series.Count() > 0 && c.Series.GetItem(0).Count() > 0;
    const TValueUnit labels = ScaleUnit(c);
    c.ScaleDecimals = labels.IsPrice() ? InstrumentDecimals(c.CodeIndex) : 0;
    for (int i = -(m - 1); i <= m - 1; ++i) {
      const int y = middle - static_cast<int>(std::lround(i * step));
      // The middle line takes the reference value itself, since converting the pixel row back
      // could miss it by a rounding error.
      const TMDFloat v = i == 0 && c.ReferenceValue != 0 ? c.ReferenceValue : PixelToValue(g, y);
      p.setPen(QPen(kGridRed, (i == 0 && price) ? 2 : 1));
      DrawStraightLine(p, g.Plot.Left, y, g.Plot.Right, y);
      if (!c.NumbVert) continue;
      QColor color = Qt::white;
      if (price && hasLines) color = i > 0 ? QColor(250, 0, 0) : i < 0 ? QColor(0, 250, 0) : Qt::white;
      p.setPen(color);
      const QString label = QString::fromStdString(ScaleText(v, labels, c.CodeIndex));
      TextRightAt(p, g.Plot.Left - 3, y - fm.height() / 2, label);
      if (c.MainPic && price && c.ReferenceValue != 0) {
        // The sign is dropped here; once the chart has data, the colour tells above from below. A
        // value of 4050 against a reference of 4000 reads 1.25%.
        const double pct = std::fabs(static_cast<double>(v - c.ReferenceValue)) * 100 / static_cast<double>(c.ReferenceValue);
        TextAt(p, g.Plot.Right + 60 - 55, y - fm.height() / 2, QString::asprintf("%3.2f%%", pct));
      }
    }
  }
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  // This changes the chart's own name, not just the caption drawn here.
  if (c.DispType == kDispIntradayVolume) c.SetName = "成交量";
  if (c.DispType == kDispIntradayOpenInterest) c.SetName = "持仓变化";
  p.setPen(Qt::white);
  TextRightAt(p, g.Plot.Left - 2, g.Plot.Bottom - fm.height(), QString::fromStdString(c.SetName));

  if (c.GridStyle != 0 || c.NumbHoriz) {
    const TMDFloat span = g.View.XMax - g.View.XMin;
    const double ppx = std::fabs(static_cast<double>(g.PixelsPerX));
    const int64_t roundedSpan = std::llround(static_cast<double>(std::min<TMDFloat>(span, 1e15)));
    // For a span of 500 the step starts at 30. At 0.8 pixels per unit that is 24 pixels, so a
    // label 30 pixels wide doubles it to 60.
    int64_t step = roundedSpan > 720 ? 60 : roundedSpan > 480 ? 30 : 15;
    const int labelWidth = fm.horizontalAdvance("88:88");
    // Double the step until a label fits; a plot without width, or a span in which no
    // step fits, gets no labels at all.
    while (ppx * static_cast<double>(step) < labelWidth && step <= roundedSpan) step *= 2;
    const bool tradeMinutes = c.XAxis() == TEasyGraph::TXAxis::Records;
    // Trade-based axes place their labels where the text changes, so the loop below adds only grid
    // lines for them.
    if (ppx > 0 && c.NumbHoriz && tradeMinutes && span > 0) {
      p.setPen(Qt::white);
      for (const TTimeLabel& label : TradeMinuteLabels(c, g, fm)) TextAt(p, label.Left, g.Plot.Bottom + 4, label.Text);
    }
    // The doubling above stops once the step exceeds the span, and this test then rejects that
    // step.
    if (ppx > 0 && step <= std::max<int64_t>(roundedSpan, 1) && span > 0) {
      bool solid = true;
      for (TMDFloat x = g.View.XMin; x <= g.View.XMax; x += step) {
        const int px = BarToPixelX(g, x);
        if (px < 0) continue;
        // Styles 2 and 3 draw a vertical line only at x = 0. Styles 5 and 6 also draw the other
        // steps, alternating solid and dotted, and the line at 0 does not disturb that
        // alternation.
        if (c.GridStyle == 2 || c.GridStyle == 3 || c.GridStyle == 5 || c.GridStyle == 6) {
          if (std::fabs(static_cast<double>(x)) < 0.00001) {
            p.setPen(QColor(240, 0, 0));
            DrawStraightLine(p, px, g.Plot.Top, px, g.Plot.Bottom);
          } else if (c.GridStyle == 5 || c.GridStyle == 6) {
            if (solid) {
              p.setPen(QPen(kGridRed, 1));
              DrawStraightLine(p, px, g.Plot.Top, px, g.Plot.Bottom - 1);
            } else {
              DrawDottedColumn(p, px, g.Plot.Top, g.Plot.Bottom - 1, kGridRed);
            }
            solid = !solid;
          }
        }
        if (c.NumbHoriz && !tradeMinutes) {
          // The label is what the cross-hair shows at x: a tick chart's time keys are
          // packed date-times, and a step that lands where there is no time gets no label.
          const std::string label = c.DateLabelText(static_cast<int32_t>(std::llround(static_cast<double>(x))));
          if (label.empty()) continue;
          const QString text = QString::fromStdString(label);
          p.setPen(Qt::white);
          TextAt(p, px - fm.horizontalAdvance(text) / 2, g.Plot.Bottom + 4, text);
        }
      }
    }
  }
  if (c.GraphBorder != 0) {
    p.setPen(QColor(150, 0, 0));
    p.drawRect(g.Plot.Left - 1, g.Plot.Top - 1, g.Plot.Width() + 1, g.Plot.Height() + 1);
  }
}

}  // namespace qerno::charts
