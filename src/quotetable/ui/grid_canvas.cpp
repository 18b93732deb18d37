#include "quotetable/ui/grid_canvas.h"

#include <QFontDatabase>
#include <QLine>
#include <cmath>
#include <vector>

namespace qerno::quotetable {

QColor ToQColor(TColor color) {
  const TColor rgb = ResolveColor(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QString InstalledFamily(const std::string& windowsName) {
  static const char* const kSerifNames[] = {"宋体", "新宋体", "仿宋", "仿宋_GB2312", "楷体", "楷体_GB2312",
                                            "SimSun", "NSimSun", "FangSong", "KaiTi"};
  bool serif = false;
  for (const char* name : kSerifNames) serif |= windowsName == name;
  const QStringList wanted = serif ? QStringList{"Noto Serif CJK SC", "Noto Sans CJK SC"}
                                   : QStringList{"Noto Sans CJK SC", "Noto Serif CJK SC"};
  static QHash<QString, bool> installed;
  for (const QString& family : wanted) {
    auto it = installed.find(family);
    if (it == installed.end()) it = installed.insert(family, QFontDatabase::hasFamily(family));
    if (*it) return family;
  }
  return QString::fromStdString(windowsName);
}

QFont ToQFont(const TGridFont& font) {
  QFont q(InstalledFamily(font.Name));
  const int pixels = font.Size < 0 ? -font.Size : static_cast<int>(std::lround(font.Size * 96.0 / 72.0));
  q.setPixelSize(std::max(1, pixels));
  q.setBold(font.Bold);
  q.setItalic(font.Italic);
  q.setUnderline(font.Underline);
  q.setStrikeOut(font.StrikeOut);
  return q;
}

void TQtGridCanvas::FillRect(const TRect& rect, TColor color) {
  p_.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(color));
}

void TQtGridCanvas::DrawLines(const std::vector<std::pair<TPoint, TPoint>>& lines, TColor color, int32_t width) {
  QPen pen(ToQColor(color));
  pen.setWidth(width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  p_.setPen(pen);
  std::vector<QLine> q;
  q.reserve(lines.size());
  for (const auto& [a, b] : lines) q.emplace_back(a.X, a.Y, b.X, b.Y);
  p_.drawLines(q.data(), static_cast<int>(q.size()));
}

void TQtGridCanvas::UseFont(const TGridFont& font) {
  if (haveFont_ && font.Name == lastFont_.Name && font.Size == lastFont_.Size && font.Bold == lastFont_.Bold &&
      font.Italic == lastFont_.Italic && font.Underline == lastFont_.Underline &&
      font.StrikeOut == lastFont_.StrikeOut) {
    return;
  }
  const QString key = QString::fromStdString(font.Name) + QChar('/') + QString::number(font.Size) +
                      (font.Bold ? "b" : "") + (font.Italic ? "i" : "") + (font.Underline ? "u" : "") +
                      (font.StrikeOut ? "s" : "");
  auto it = fonts_.find(key);
  if (it == fonts_.end()) it = fonts_.insert(key, ToQFont(font));
  p_.setFont(*it);
  lastFont_ = font;
  haveFont_ = true;
}

void TQtGridCanvas::DrawText(const TRect& rect, const TRect& clip, const std::string& text, const TGridFont& font,
                             TTextAlign align, TWordwrap wrap) {
  UseFont(font);
  p_.setPen(ToQColor(font.Color));
  const QRect box(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  int flags = Qt::AlignTop | Qt::TextSingleLine;
  switch (align) {
    case TTextAlign::alRight: flags |= Qt::AlignRight; break;
    case TTextAlign::alCenter: flags |= Qt::AlignHCenter; break;
    default: flags |= Qt::AlignLeft; break;
  }
  QString q = QString::fromStdString(text);
  if (wrap == TWordwrap::ww_wordwrap) {
    flags = (flags & ~Qt::TextSingleLine) | Qt::TextWordWrap;
  } else if (wrap == TWordwrap::ww_ellipsis) {
    q = p_.fontMetrics().elidedText(q, Qt::ElideRight, box.width());
  }
  p_.save();
  p_.setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
  p_.drawText(box, flags, q);
  p_.restore();
}

void TQtGridCanvas::DrawFocusRect(const TRect& rect) {
  QPen pen(Qt::white);
  pen.setStyle(Qt::DotLine);
  p_.setPen(pen);
  p_.setBrush(Qt::NoBrush);
  p_.drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TQtGridCanvas::DrawRaisedEdge(const TRect& rect, bool left, bool top, bool right, bool bottom) {
  const QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
  p_.setPen(QColor(255, 255, 255));
  if (left) p_.drawLine(r.topLeft(), r.bottomLeft());
  if (top) p_.drawLine(r.topLeft(), r.topRight());
  p_.setPen(QColor(128, 128, 128));
  if (right) p_.drawLine(r.topRight(), r.bottomRight());
  if (bottom) p_.drawLine(r.bottomLeft(), r.bottomRight());
}

int32_t TQtGridCanvas::TextWidth(const std::string& text) {
  return p_.fontMetrics().horizontalAdvance(QString::fromStdString(text));
}

}  // namespace qerno::quotetable
