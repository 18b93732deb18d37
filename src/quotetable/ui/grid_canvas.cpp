#include "quotetable/ui/grid_canvas.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLine>
#include <QRawFont>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

namespace {
QString FontKey(const TGridFont& font) {
  return QString::fromStdString(font.Name) + QChar('/') + QString::number(font.Size) + (font.Bold ? "b" : "") +
         (font.Italic ? "i" : "") + (font.Underline ? "u" : "") + (font.StrikeOut ? "s" : "");
}

// A font's metrics, and the advances of the characters met so far in it, in fractions of
// a pixel.
struct TFontAdvances {
  explicit TFontAdvances(const QFont& font) : metrics(font), fractional(font) {}
  QFontMetrics metrics;
  QFontMetricsF fractional;
  QHash<char32_t, qreal> advances;
};

bool SameFace(const TGridFont& a, const TGridFont& b) {
  return a.Name == b.Name && a.Size == b.Size && a.Bold == b.Bold && a.Italic == b.Italic &&
         a.Underline == b.Underline && a.StrikeOut == b.StrikeOut;
}

// Columns measure the texts of their rows at every fill and scroll and every live item of
// a cell: one entry per font, and the last one at hand.
TFontAdvances& AdvancesOf(const TGridFont& font) {
  static std::unordered_map<std::string, std::unique_ptr<TFontAdvances>> fonts;
  static TGridFont lastFont;
  static TFontAdvances* last = nullptr;
  if (!last || !SameFace(font, lastFont)) {
    std::unique_ptr<TFontAdvances>& entry = fonts[FontKey(font).toStdString()];
    if (!entry) entry = std::make_unique<TFontAdvances>(ToQFont(font));
    last = entry.get();
    lastFont = font;
  }
  return *last;
}

// The next code point of UTF-8 text from i (moved past it); U+FFFD for a broken sequence.
char32_t NextCodePoint(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || i + static_cast<size_t>(more) > text.size()) return 0xFFFD;
  char32_t cp = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if ((byte(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  return cp;
}

}  // namespace

int32_t GridTextWidth(const std::string& text, const TGridFont& font) {
  return AdvancesOf(font).metrics.horizontalAdvance(QString::fromStdString(text));
}

int32_t GridTextExtent(const std::string& text, const TGridFont& font) {
  if (text.empty()) return 0;
  // The sum of the characters' advances, each taken from the font once: no less than the
  // text laid out (the grid's numbers and names have no ligatures, and kerning only brings
  // characters closer); rounded up and a pixel more, never short of what the canvas draws.
  TFontAdvances& face = AdvancesOf(font);
  qreal sum = 0;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = NextCodePoint(text, i);
    auto it = face.advances.constFind(cp);
    if (it == face.advances.constEnd()) {
      it = face.advances.insert(cp, face.fractional.horizontalAdvance(QString::fromUcs4(&cp, 1)));
    }
    sum += *it;
  }
  return static_cast<int32_t>(std::ceil(sum)) + 1;
}

namespace {
// A signed 16-bit big-endian value of a font table; 0 past its end.
int TableInt16(const QByteArray& table, int offset) {
  if (offset < 0 || offset + 2 > table.size()) return 0;
  const auto hi = static_cast<uint8_t>(table[offset]);
  const auto lo = static_cast<uint8_t>(table[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo));
}
}  // namespace

TCellTextLine CellTextLine(const QFont& font) {
  static QHash<QString, TCellTextLine> lines;
  const QString key = font.key();
  if (auto it = lines.constFind(key); it != lines.constEnd()) return *it;
  const QFontMetrics metrics(font);
  TCellTextLine line{metrics.ascent(), metrics.height()};
  // The typographic ascender and descender of the OS/2 table (offsets 68 and 70).
  const QRawFont raw = QRawFont::fromFont(font);
  const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
  const int ascender = TableInt16(os2, 68);
  const int descender = TableInt16(os2, 70);
  const qreal unitsPerEm = raw.isValid() ? raw.unitsPerEm() : 0;
  if (ascender > 0 && descender <= 0 && unitsPerEm > 0) {
    const qreal scale = raw.pixelSize() / unitsPerEm;
    // The baseline on a whole pixel at or above the box's, so the em square ends within it.
    const int ascent = static_cast<int>(std::floor(ascender * scale));
    const int height = static_cast<int>(std::ceil((ascender - descender) * scale - 0.01));
    if (ascent <= line.Ascent && height <= line.Height && height > 0) line = {ascent, height};
  }
  lines.insert(key, line);
  return line;
}

TGridTextCache::TFace& TGridTextCache::Face(const TGridFont& font) {
  std::unique_ptr<TFace>& face = faces_[FontKey(font).toStdString()];
  if (!face) {
    face = std::make_unique<TFace>();
    face->key = FontKey(font).toStdString();
    face->font = ToQFont(font);
    face->line = CellTextLine(face->font);
  }
  return *face;
}

const TGridTextCache::TShaped& TGridTextCache::Shaped(TFace& face, const std::string& text) {
  if (const auto found = face.texts.find(text); found != face.texts.end()) return found->second;
  if (size_ >= kMostTexts) {
    for (auto& [key, each] : faces_) each->texts.clear();
    size_ = 0;
  }
  const QString q = QString::fromStdString(text);
  TShaped shaped;
  shaped.text.setText(q);
  shaped.text.setTextFormat(Qt::PlainText);
  shaped.text.prepare(QTransform(), face.font);
  const QFontMetrics metrics(face.font);
  shaped.width = metrics.horizontalAdvance(q);
  // Every pixel the text may touch drawn from the top left of its layout: what its glyphs
  // cover, below the layout's first baseline, and a margin for the rounding of that
  // baseline and for an origin between whole pixels.
  if (!q.isEmpty()) {
    shaped.ink = metrics.tightBoundingRect(q).translated(0, metrics.ascent()).adjusted(-2, -2, 3, 2);
  }
  ++size_;
  ++shaped_;
  return face.texts.emplace(text, std::move(shaped)).first->second;
}

namespace {
// The pixels of texts on plain grounds that the grids of the program drew last (all on the
// GUI thread), within TGridTextCache::kTileBytes, the least recently drawn leaving first.
class TTileStore {
 public:
  const QImage* Find(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    tiles_.splice(tiles_.end(), tiles_, found->second);
    return &found->second->image;
  }
  // Whether the key was not seen since it was last kept or forgotten (and note it now).
  bool FirstSight(const std::string& key) {
    if (seen_.size() >= kMostSeen) seen_.clear();
    return seen_.insert(key).second;
  }
  const QImage& Add(std::string key, QImage image) {
    const size_t bytes = Bytes(image);
    while (held_ + bytes > TGridTextCache::kTileBytes && !tiles_.empty()) {
      held_ -= Bytes(tiles_.front().image);
      index_.erase(tiles_.front().key);
      tiles_.pop_front();
    }
    held_ += bytes;
    tiles_.push_back({std::move(image), key});
    index_.emplace(std::move(key), std::prev(tiles_.end()));
    return tiles_.back().image;
  }

 private:
  struct TEntry {
    QImage image;
    std::string key;
  };
  static size_t Bytes(const QImage& image) { return static_cast<size_t>(image.sizeInBytes()); }
  std::list<TEntry> tiles_;  // least recently drawn first
  std::unordered_map<std::string, std::list<TEntry>::iterator> index_;
  size_t held_ = 0;
  static constexpr size_t kMostSeen = 16384;
  std::unordered_set<std::string> seen_;  // keys drawn once and not kept
};

TTileStore& Tiles() {
  static TTileStore store;
  return store;
}
}  // namespace

const QImage* TGridTextCache::Tile(const TFace& face, const std::string& text, const TShaped& shaped, QRgb pen,
                                   QRgb ground, qreal fraction, QPainter::RenderHints hints) {
  if (shaped.ink.isEmpty()) return nullptr;
  // A text too long for a cell's few characters is drawn as it is rather than push out
  // the many short ones.
  const int64_t bytes = int64_t{shaped.ink.width()} * shaped.ink.height() * 4;
  if (bytes > static_cast<int64_t>(kTileBytes / 256)) return nullptr;
  std::string key;
  key.reserve(face.key.size() + text.size() + 32);
  const auto put = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
  put(pen);
  put(ground);
  put(fraction);
  put(hints.toInt());
  key += face.key;
  key += '\0';
  key += text;
  if (const QImage* kept = Tiles().Find(key)) return kept;
  // A text seen once on its ground is drawn as it is: a volume or a turnover that only
  // grows is never drawn again, and keeping its pixels costs more than drawing them. Its
  // second drawing there keeps them.
  if (Tiles().FirstSight(key)) return nullptr;
  QImage image(shaped.ink.size(), QImage::Format_RGB32);
  image.fill(ground);
  {
    QPainter painter(&image);
    painter.setRenderHints(hints);
    painter.setFont(face.font);
    painter.setPen(QColor::fromRgb(pen));
    painter.drawStaticText(QPointF(fraction - shaped.ink.left(), -shaped.ink.top()), shaped.text);
  }
  ++tilesDrawn_;
  return &Tiles().Add(std::move(key), std::move(image));
}

bool TQtGridCanvas::Exposes(const TRect& rect) const {
  const QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
  return region_.isEmpty() ? r.intersects(clip_) : region_.intersects(r);
}

void TQtGridCanvas::FillRect(const TRect& rect, TColor color) {
  const QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
  const QColor c = ToQColor(color);
  p_.fillRect(r, c);
  ground_ = r;
  groundColor_ = c.rgb();
}

bool TQtGridCanvas::PlainDevice() const {
  return p_.worldTransform().type() == QTransform::TxNone && p_.device() && p_.device()->devicePixelRatio() == 1.0 &&
         p_.opacity() == 1.0 && p_.compositionMode() == QPainter::CompositionMode_SourceOver;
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
  ground_ = QRect();
}

void TQtGridCanvas::UseFont(const TGridFont& font) {
  if (haveFont_ && font.Name == lastFont_.Name && font.Size == lastFont_.Size && font.Bold == lastFont_.Bold &&
      font.Italic == lastFont_.Italic && font.Underline == lastFont_.Underline &&
      font.StrikeOut == lastFont_.StrikeOut) {
    return;
  }
  if (cache_) {
    face_ = &cache_->Face(font);
    p_.setFont(face_->font);
    line_ = face_->line;
  } else {
    const QString key = FontKey(font);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.insert(key, ToQFont(font));
    p_.setFont(*it);
    line_ = CellTextLine(*it);
  }
  lastFont_ = font;
  haveFont_ = true;
  // Qt sets the first baseline one ascent of its own below the top of the text; the
  // cell's line begins at the top of the box.
  lift_ = p_.fontMetrics().ascent() - line_.Ascent;
}

void TQtGridCanvas::DrawText(const TRect& rect, const TRect& clip, const std::string& text, const TGridFont& font,
                             TTextAlign align, TWordwrap wrap) {
  UseFont(font);
  p_.setPen(ToQColor(font.Color));
  const QRect cell(clip.Left, clip.Top, std::max(0, clip.Width()), std::max(0, clip.Height()));
  QRect box(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  // Qt would clip the text to the box, 2 pixels inside the cell on every side, and cut
  // the line's foot in low rows: the cell bounds it above and below, the box at the sides.
  int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
  switch (align) {
    case TTextAlign::alRight: flags |= Qt::AlignRight; break;
    case TTextAlign::alCenter: flags |= Qt::AlignHCenter; break;
    default: flags |= Qt::AlignLeft; break;
  }
  if (cache_ && wrap != TWordwrap::ww_wordwrap) {
    if (const TGridTextCache::TShaped& shaped = cache_->Shaped(*face_, text); shaped.width <= box.width()) {
      DrawCachedText(box, cell, text, shaped, align);
      return;
    }
  }
  QString q = QString::fromStdString(text);
  if (wrap == TWordwrap::ww_wordwrap) {
    flags = (flags & ~Qt::TextSingleLine) | Qt::TextWordWrap;
  } else if (p_.fontMetrics().horizontalAdvance(q) > box.width()) {
    // A line cut at the cell's side would read as another value ("123456.78" as
    // "23456.78"): what does not fit ends in an ellipsis instead.
    q = p_.fontMetrics().elidedText(q, Qt::ElideRight, box.width());
  }
  int top = box.top() - lift_;
  // In a row too low for its text, the text rises into the inset above it rather than
  // lose its foot.
  const int overflow = box.top() + line_.Height - (cell.top() + cell.height());
  if (overflow > 0) top -= std::min(overflow, std::max(0, box.top() - cell.top()));
  box.moveTop(top);
  p_.save();
  p_.setClipRect(QRect(box.left(), cell.top(), box.width(), cell.height()).intersected(cell));
  p_.drawText(box, flags, q);
  p_.restore();
  ground_ = QRect();
}

void TQtGridCanvas::DrawCachedText(const QRect& box, const QRect& cell, const std::string& text,
                                   const TGridTextCache::TShaped& shaped, TTextAlign align) {
  // Placed as the painter's own single-line layout places it (see DrawText): the top of
  // the line where the cell's line begins, right or centred by the text's own width.
  const qreal width = shaped.text.size().width();
  qreal x = box.left();
  if (align == TTextAlign::alRight) x += box.width() - width;
  else if (align == TTextAlign::alCenter) x += (box.width() - width) / 2;
  int top = box.top() - lift_;
  const int overflow = box.top() + line_.Height - (cell.top() + cell.height());
  if (overflow > 0) top -= std::min(overflow, std::max(0, box.top() - cell.top()));
  const QRect clip = QRect(box.left(), cell.top(), box.width(), cell.height()).intersected(cell);
  const QColor pen = p_.pen().color();
  if (!ground_.isEmpty() && pen.alpha() == 255 && PlainDevice()) {
    // On the plain ground just filled, the text's pixels inside the clip are those of its
    // tile, placed on the same whole pixel with the same fraction left over.
    const int whole = static_cast<int>(std::floor(x));
    const QRect tileRect = shaped.ink.translated(whole, top);
    const QRect shown = tileRect.intersected(clip);
    if (!shown.isEmpty() && ground_.contains(shown)) {
      if (const QImage* tile =
              cache_->Tile(*face_, text, shaped, pen.rgb(), groundColor_, x - whole, p_.renderHints())) {
        p_.drawImage(shown.topLeft(), *tile, shown.translated(-tileRect.topLeft()));
        ground_ = QRect();
        return;
      }
    }
  }
  p_.setClipRect(clip);
  p_.drawStaticText(QPointF(x, top), shaped.text);
  p_.setClipping(false);
  ground_ = QRect();
}

void TQtGridCanvas::DrawFocusRect(const TRect& rect) {
  ground_ = QRect();
  QPen pen(Qt::white);
  pen.setStyle(Qt::DotLine);
  p_.setPen(pen);
  p_.setBrush(Qt::NoBrush);
  p_.drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TQtGridCanvas::DrawRaisedEdge(const TRect& rect, bool left, bool top, bool right, bool bottom) {
  ground_ = QRect();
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
