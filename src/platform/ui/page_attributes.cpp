// The allow-list of a rebuilt page's attributes: which element keeps which attribute, and
// what its value may be.
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "platform/ui/page_rebuild.h"
#include "platform/ui/page_rebuild_p.h"
#include "platform/ui/style_rebuild.h"

namespace qerno::platform::page {

namespace {

// Takes the digits the value begins with and ignores the rest, so "12px" gives 12, while "-5" and
// "px" give nothing. It stops after nine digits, which always fit an int; a longer number is cut
// to its first nine and left to the caller's clamp.
std::optional<int> WholeNumber(QStringView text) {
  const QStringView t = text.trimmed();
  qsizetype digits = 0;
  while (digits < t.size() && digits < 9 && t[digits] >= u'0' && t[digits] <= u'9') ++digits;
  if (digits == 0) return std::nullopt;
  return t.first(digits).toInt();
}

// A width: pixels clamped to 1..kMaxPixelLength, or a percentage 1..100.
QString Length(QStringView value) {
  const std::optional<int> n = WholeNumber(value);
  if (!n) return {};
  // The unit is judged by the last character alone: "12.5%" becomes "12%", "250%" becomes "100%",
  // and "300px" is taken as 300 pixels.
  if (value.trimmed().endsWith(u'%')) return QString::number(std::clamp(*n, 1, 100)) + "%";
  return QString::number(std::clamp(*n, 1, kMaxPixelLength));
}

QString Clamped(QStringView value, int least, int most) {
  const std::optional<int> n = WholeNumber(value);
  return n ? QString::number(std::clamp(*n, least, most)) : QString();
}

// A web address as links open it: http or https with a host.
QString WebAddress(const QString& value) {
  if (value.size() > 2048) return {};
  const QUrl url(value.trimmed(), QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // A relative name has no scheme and fails here, so a link within the page folder loses its href.
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return {};
  // The bound holds for the address as written out, which percent-encoding makes longer.
  const QByteArray encoded = url.toEncoded();
  if (encoded.size() > 2048) return {};
  return QString::fromLatin1(encoded);
}

// A picture's name: a path (the browser reads it from the page's folder and below or not
// at all), a file address, or the data address of a picture; no other scheme, no Qt
// resource, no Windows drive or share.
QString PictureSource(const QString& value) {
  const QString v = value.trimmed();
  if (v.isEmpty() || v.size() > 4 * 1024 * 1024) return {};
  // Tested before the scheme, so that a backslash or control character refuses file and data
  // addresses as well.
  if (!std::all_of(v.begin(), v.end(), [](QChar c) { return c.unicode() >= 0x20 && c != u'\\' && c.unicode() != 0x7F; })) {
    return {};
  }
  const qsizetype colon = v.indexOf(u':');
  const qsizetype slash = v.indexOf(u'/');
  // A colon after the first slash belongs to the path: "a/b:c.png" is kept as a path, while
  // "C:/x.png" yields the scheme "c" and is refused below.
  if (colon < 0 || (slash >= 0 && slash < colon)) return v;
  const QString scheme = v.first(colon).toLower();
  if (scheme == u"file") return v;
  if (scheme == u"data") {
    // Without a comma the header is empty and matches no picture type, so the address is refused.
    const QString header = v.first(std::max<qsizetype>(v.indexOf(u','), 0)).toLower();
    const bool picture = header.startsWith(u"data:image/png") || header.startsWith(u"data:image/jpeg") ||
                         header.startsWith(u"data:image/gif") || header.startsWith(u"data:image/bmp");
    return picture ? v : QString();
  }
  return {};
}

QString Classes(QStringView value) {
  QStringList out;
  for (const QStringView name : value.split(u' ', Qt::SkipEmptyParts)) {
    // A name over 32 characters ends the list and loses the names after it; a name with other
    // characters is only skipped.
    if (out.size() == 4 || name.size() > 32) break;
    if (std::all_of(name.begin(), name.end(), [](QChar c) {
          return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        })) {
      out << name.toString();
    }
  }
  return out.join(u' ');
}

// Returns the list's own spelling, not the page's, or an empty string when nothing matches.
QString AttributeKeyword(QStringView value, std::initializer_list<std::string_view> names, bool caseSensitive = false) {
  const QStringView v = value.trimmed();
  for (const std::string_view n : names) {
    const QLatin1StringView name(n.data(), static_cast<qsizetype>(n.size()));
    if (v.compare(name, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0) return name;
  }
  return {};
}

}  // namespace

// Text reaches this with its entities decoded, so markup characters must be escaped again or a
// written "&lt;" would turn into a tag. Quotes matter only in attributes, which the writer puts
// between double quotes.
QString Escaped(QStringView text, bool attribute) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'&') out += u"&amp;";
    else if (c == u'<') out += u"&lt;";
    else if (c == u'>') out += u"&gt;";
    else if (c == u'"' && attribute) out += u"&quot;";
    else out += c;
  }
  return out;
}

// An empty result means that the writer leaves the attribute out. Tag and name are compared in
// lower case, as the tokenizer delivers them.
QString CheckedAttribute(QStringView tag, const QString& name, const QString& value) {
  if (name == u"class") return Classes(value);
  if (name == u"style") return RebuildStyleDeclarations(value);
  if (name == u"align") {
    if (tag == u"img") return AttributeKeyword(value, {"left", "right", "middle", "top", "bottom"});
    if (In(tag, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "table", "tr", "td", "th", "hr", "caption"})) {
      return AttributeKeyword(value, {"left", "right", "center", "justify"});
    }
    return {};
  }
  if (name == u"valign" && In(tag, {"td", "th", "tr"})) return AttributeKeyword(value, {"top", "middle", "bottom", "baseline"});
  if (name == u"bgcolor" && In(tag, {"table", "tr", "td", "th"})) return CheckedColour(value);
  if (tag == u"font") {
    if (name == u"color") return CheckedColour(value);
    if (name == u"face") return CheckedFontFamily(value);
    if (name == u"size") {
      const QStringView v = QStringView(value).trimmed();
      const bool relative = v.startsWith(u'+') || v.startsWith(u'-');
      const std::optional<int> n = WholeNumber(relative ? v.sliced(1) : v);
      if (!n) return {};
      // The sign survives the clamp: "+9" becomes "+6" and "-0" becomes "-1", while a plain "12"
      // becomes "7".
      return relative ? QString(v[0]) + QString::number(std::clamp(*n, 1, 6)) : QString::number(std::clamp(*n, 1, 7));
    }
    return {};
  }
  if (name == u"width" && In(tag, {"table", "td", "th", "img", "hr"})) return Length(value);
  if (name == u"height" && tag == u"img") return Clamped(value, 1, kMaxPixelLength);
  // The writer widens its record of the table's columns by this span, so the clamp also limits
  // that memory.
  if (In(tag, {"td", "th"}) && name == u"colspan") return Clamped(value, 1, kMaxColSpan);
  if (In(tag, {"td", "th"}) && name == u"rowspan") return Clamped(value, 1, kMaxRowSpan);
  // This branch returns empty for names it does not know, so attributes tables share with other
  // elements must be tested above it.
  if (tag == u"table") {
    if (name == u"border") return Clamped(value, 0, kMaxTableBorder);
    if (name == u"cellpadding" || name == u"cellspacing") return Clamped(value, 0, kMaxCellSpacing);
    return {};
  }
  if (tag == u"a") {
    if (name == u"href") return WebAddress(value);
    // An anchor keeps one word: "top part" becomes "top".
    if (name == u"name") return Classes(value).section(u' ', 0, 0);
    return {};
  }
  // When this comes back empty, the writer drops the whole picture.
  if (tag == u"img" && name == u"src") return PictureSource(value);
  if (tag == u"ol") {
    // Case matters here: "a" and "A" number differently, and ignoring case would turn "A" into
    // "a", which is listed first.
    if (name == u"type") return AttributeKeyword(value, {"1", "a", "A", "i", "I"}, true);
    if (name == u"start") return Clamped(value, 1, 100000);
    return {};
  }
  if (tag == u"ul" && name == u"type") return AttributeKeyword(value, {"disc", "circle", "square"});
  // Whatever no rule above names, such as an event handler or an id, is left out.
  return {};
}

}  // namespace qerno::platform::page
