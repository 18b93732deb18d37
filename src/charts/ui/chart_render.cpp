#include "charts/ui/chart_render.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <filesystem>

#include "charts/chart_switches.h"
#include "charts/chart_title.h"
#include "charts/easy_graph.h"
#include "charts/ui/chart_paint.h"
#include "platform/app_paths.h"
#include "platform/ui/bounded_picture.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/program_files.h"

namespace qerno::charts {

namespace ch = qerno::channel;

QFont ChartFont(int points, bool bold) {
  QFont f;
  f.setFamilies({"Noto Sans CJK SC", "Noto Sans CJK JP", "DejaVu Sans"});
  f.setPointSize(std::max(1, points));
  f.setBold(bold);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

namespace {

constexpr int kRightMargin = 60;
constexpr int kMainTitleBand = 20;

// A gradient of one line per pixel row or column from the background colour to the
// second colour, channel by channel.
void DrawGradient(QPainter& p, int w, int h, uint32_t from, uint32_t to, bool rows) {
  const int count = rows ? h : w;
  if (count <= 0) return;  // a collapsed control has no rows to colour
  for (int i = 0; i < count; ++i) {
    auto channel = [&](int shift) {
      const int a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
      return a + (b - a) * i / count;
    };
    p.setPen(QColor(channel(0), channel(8), channel(16)));
    if (rows) {
      p.drawLine(0, i, w - 1, i);
    } else {
      p.drawLine(i, 0, i, h - 1);
    }
  }
}

void DrawTitle(TEasyGraph& chart, QPainter& p) {
  p.setFont(ChartFont(9, true));
  int x = 10;
  const QFontMetrics fm(p.font());
  for (const TTitleSegment& s : ChartTitle(chart, static_cast<uint32_t>(ch::KZt))) {
    const QString text = QString::fromStdString(s.Text);
    p.setPen(Bgr(s.Color));
    DrawChartText(p, x, 5 + fm.ascent(), text);
    x += TextWidth(p, text);
  }
  chart.TitleWidth = x - 10 + 20;
}

// The single border and the plot border: a rectangle one pixel inside `r`.
void DrawBorder(QPainter& p, uint8_t style, QRect& r) {
  if (style == 0) return;
  if (style == 2 || style == 3) {
    const QColor light(0xFF, 0xFF, 0xFF), dark(0x80, 0x80, 0x80);
    p.setPen(style == 2 ? light : dark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(style == 2 ? dark : light);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  r.adjust(1, 1, -1, -1);
}

}  // namespace

QImage LoadBackgroundPicture(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return {};
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(platform::ExeFolder(), ec);
  if (ec) return {};
  const fs::path file = fs::weakly_canonical(fs::path(path).is_absolute() ? fs::path(path) : base / path, ec);
  if (ec) return {};
  // Inside the program folder and a regular file: no device, pipe or share.
  const auto rel = file.lexically_relative(base);
  if (rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(file, ec)) {
    qWarning("qerno: the chart background %s is not shown: no plain file below the program folder", path.c_str());
    return {};
  }
  // The bounded read says in the log why a picture it refuses is not shown.
  return platform::ReadBoundedPicture(file, kMaxBackgroundBytes, kMaxBackgroundPixels);
}

void RenderChart(TEasyGraph& chart, QImage& frame, int width, int height, const QImage* background,
                 const TRenderClip& clip) {
  const int w = std::max(0, width) * std::max(1, chart.WidthFactor);
  const int h = std::max(0, height);
  const uint32_t back = static_cast<uint32_t>(ch::KBG);
  if (frame.width() != w || frame.height() != h) {
    // A new frame's memory holds whatever was there before: it starts as the chart's ground.
    frame = QImage(w, h, QImage::Format_RGB32);
    frame.fill(Bgr(back));
  }
  if (!chart.ViewRect.HasArea() || w == 0 || h == 0) return;
  chart.NeedsRender = 0;
  // The candles and axes read the bars of the chart's own instrument in the comparison
  // view; another chart may have been computed since this one.
  if (ch::ComparisonMode) ch::ComparisonIndex = chart.Tag;

  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);

  // The scales first: they decide what a render clipped to a part of the frame paints.
  // Working rectangle, inclusive; a border takes its outer pixels.
  const QRect whole(0, 0, w, h);
  QRect work = whole;
  if (chart.BorderStyle != 0) work.adjust(1, 1, -1, -1);
  // Margins are measured in the 9-point face of the axis labels.
  p.setFont(ChartFont(9));
  const QFontMetrics fm(p.font());
  int left = work.left(), top = work.top(), right = work.right(), bottom = work.bottom();
  if (chart.NumbHoriz) bottom -= fm.height() + 4;
  if (chart.MainPic) {
    top += kMainTitleBand;
  } else if (chart.DispType == kDispKLine) {
    top += fm.height();
  }
  if (ChartModeHint == 1) chart.KLineMode = 1;
  if (ChartModeHint == 2) chart.KLineMode = 0;
  if (chart.KLineMode != 1) right -= kRightMargin;
  if (chart.NumbVert) {
    const int numbers = TextWidth(p, "88888888") + 4;
    const bool intradayLeft = chart.DispType == kDispIntradayPrice || chart.DispType == kDispIntradayVolume;
    if (ScaleOnLeft || intradayLeft) {
      left += numbers;
      if (ScaleBothSides && !intradayLeft) right -= numbers;
    } else {
      right -= numbers;
    }
  }
  if (chart.GraphBorder != 0) {
    ++left;
    ++top;
    --right;
    --bottom;
  }
  TChartGeometry g;
  g.Plot = {left, top, std::max(left, right + 1), std::max(top, bottom + 1)};
  NormalizeView(chart.ViewRect, chart.MaintainRatio, chart.AspectRatio, g.Plot.Width(), g.Plot.Height());
  g.View = chart.ViewRect;
  g.Inverted = chart.MainPic && chart.DispType == kDispKLine && KLineInverted;
  UpdateScales(g);
  chart.Geometry = g;
  // Every clip below narrows this one.
  if (clip) {
    if (const std::optional<QRegion> part = clip(g)) p.setClipRegion(*part & whole);
  }

  if (chart.BgStyle == 1 || chart.BgStyle == 2) {
    DrawGradient(p, w, h, back, chart.ColorBg2, chart.BgStyle == 1);
  } else if ((chart.BgStyle == 3 || chart.BgStyle == 4) && background && !background->isNull()) {
    // The frame is used again for later renders: a picture's transparent pixels must show
    // the chart's ground, not the lines and labels of a frame before.
    p.fillRect(0, 0, w, h, Bgr(back));
    if (chart.BgStyle == 3) {
      p.drawImage(QRect(0, 0, w, h), *background);
    } else {
      p.drawTiledPixmap(QRect(0, 0, w, h), QPixmap::fromImage(*background));
    }
  } else {
    p.fillRect(0, 0, w, h, Bgr(back));
  }
  QRect border = whole;
  DrawBorder(p, chart.BorderStyle, border);
  chart.TitleWidth = -1;
  if (chart.MainPic) DrawTitle(chart, p);
  p.setFont(ChartFont(9));

  TRenderContext rc{chart, p, chart.Geometry, w, h};
  if (chart.KLineMode == 1) {
    DrawKLineAxes(rc);
  } else {
    DrawIntradayAxes(rc);
  }

  p.save();
  p.setClipRect(QRect(g.Plot.Left, g.Plot.Top, g.Plot.Width(), g.Plot.Height()), p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  const bool pair = chart.SetName == kCrossingPairSet && chart.Series.Count() == 2;
  if (pair) DrawCrossingPair(rc);
  for (int i = 0; i < chart.Series.Count() && !pair; ++i) {
    const TPoints& line = chart.Series.GetItem(i);
    if (!line.Visible()) continue;
    if (chart.KLineMode == 1 && line.DrawStyle() != kDrawStyleDrawnLine && line.Count() != chart.BarCount) continue;
    DrawLine(rc, i);
  }
  p.restore();

  if (chart.KLineMode == 1 && chart.BarCount > 0) {
    if (chart.BarCount != chart.LegendCount) {
      chart.LegendCount = chart.BarCount;
      chart.LegendBar = chart.BarCount - 1;
    }
    chart.LegendBar = std::clamp(chart.LegendBar, 0, chart.BarCount - 1);
    DrawValueLegend(rc, chart.LegendBar);
  }
}

}  // namespace qerno::charts
