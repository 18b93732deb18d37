#include "platform/ui/style_rebuild.h"

#include <QColor>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

namespace qerno::platform {

namespace {

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsHex(QChar c) { return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsNameChar(QChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'-' || c == u'_'; }

bool OneOf(QStringView value, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (value.compare(QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

// A number with a unit (or none), as CSS writes lengths: "12", "12.5pt", "-3px", "50%".
struct TLength {
  double number = 0;
  QString unit;  // lower case
};

std::optional<TLength> ParseLength(QStringView text) {
  qsizetype at = 0;
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) ++at;
  const qsizetype digits = at;
  while (at < text.size() && (IsAsciiDigit(text[at]) || text[at] == u'.') && at - digits < 8) ++at;
  if (at == digits) return std::nullopt;
  bool ok = false;
  const double number = text.first(at).toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  const QStringView unit = text.sliced(at);
  if (unit.size() > 2) return std::nullopt;
  for (const QChar c : unit) {
    if (!IsAsciiLetter(c) && c != u'%') return std::nullopt;
  }
  return TLength{number, unit.toString().toLower()};
}

QString Number(double value) { return QString::number(value, 'g', 4); }

// A length within bounds: px and pt up to most, em up to most / 16, % up to percent; a
// length of another unit or none is no length.
QString ClampedLength(QStringView text, double least, double most, double mostPercent) {
  const std::optional<TLength> length = ParseLength(text.trimmed());
  if (!length) return {};
  double value = length->number;
  if (length->unit == u"px" || length->unit == u"pt") {
    value = std::clamp(value, least, most);
  } else if (length->unit == u"em") {
    value = std::clamp(value, least / 16, most / 16);
  } else if (length->unit == u"%") {
    value = std::clamp(value, 0.0, mostPercent);
  } else if (length->unit.isEmpty() && value == 0) {
    value = 0;
  } else {
    return {};
  }
  return Number(value) + length->unit;
}

// One to four lengths of 0..100 px (margin, padding).
QString Spacing(QStringView value) {
  const QList<QStringView> parts = value.split(u' ', Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts.size() > 4) return {};
  QStringList out;
  for (const QStringView part : parts) {
    const QString length = ClampedLength(part, 0, 100, 50);
    if (length.isEmpty()) return {};
    out << length;
  }
  return out.join(u' ');
}

}  // namespace

QString CheckedFontFamily(QStringView value) {
  const QStringView trimmed = value.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 64) return {};
  for (const QChar c : trimmed) {
    if (!(c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u',' || c == u'"' || c == u'\'' || c == u'_')) return {};
  }
  return trimmed.toString();
}

namespace {

QString FontSize(QStringView value) {
  const QStringView v = value.trimmed();
  if (OneOf(v, {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller", "larger"})) {
    return v.toString().toLower();
  }
  return ClampedLength(v, 1, 72, 400);
}

QString Keyword(QStringView value, std::initializer_list<std::string_view> names) {
  const QStringView v = value.trimmed();
  return OneOf(v, names) ? v.toString().toLower() : QString();
}

QString TextDecoration(QStringView value) {
  const QList<QStringView> parts = value.split(u' ', Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts.size() > 3) return {};
  QStringList out;
  for (const QStringView part : parts) {
    if (!OneOf(part, {"none", "underline", "overline", "line-through"})) return {};
    out << part.toString().toLower();
  }
  return out.join(u' ');
}

QString LineHeight(QStringView value) {
  const std::optional<TLength> length = ParseLength(value.trimmed());
  if (!length || (length->unit != u"%" && length->unit != u"px")) return {};
  return length->unit == u"%" ? Number(std::clamp(length->number, 50.0, 300.0)) + "%"
                              : Number(std::clamp(length->number, 1.0, 100.0)) + "px";
}

// The value of an allowed property, checked and clamped; empty for a property not allowed
// or a value that is not what it should be.
QString CheckedValue(const QString& property, QStringView value) {
  if (property == u"color" || property == u"background-color") return CheckedColour(value);
  if (property == u"font-family") return CheckedFontFamily(value);
  if (property == u"font-size") return FontSize(value);
  if (property == u"font-weight") {
    return Keyword(value, {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900"});
  }
  if (property == u"font-style") return Keyword(value, {"normal", "italic", "oblique"});
  if (property == u"text-decoration") return TextDecoration(value);
  if (property == u"text-align") return Keyword(value, {"left", "right", "center", "justify"});
  if (property == u"vertical-align") return Keyword(value, {"top", "middle", "bottom", "baseline", "sub", "super"});
  if (property == u"text-indent") return ClampedLength(value, 0, 100, 50);
  if (property == u"line-height") return LineHeight(value);
  if (property == u"margin" || property == u"padding") return Spacing(value);
  static const std::array<QString, 8> kSides = {"margin-top",  "margin-right",  "margin-bottom",  "margin-left",
                                               "padding-top", "padding-right", "padding-bottom", "padding-left"};
  if (std::find(kSides.begin(), kSides.end(), property) != kSides.end()) return ClampedLength(value.trimmed(), 0, 100, 50);
  return {};
}

// A simple selector as written out: "name", ".class" or "name.class"; empty when it is
// anything else.
QString SimpleSelector(QStringView text) {
  const QStringView s = text.trimmed();
  if (s.isEmpty() || s.size() > 64) return {};
  const qsizetype dot = s.indexOf(u'.');
  const QStringView name = dot < 0 ? s : s.first(dot);
  const QStringView cls = dot < 0 ? QStringView() : s.sliced(dot + 1);
  for (const QChar c : name) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) return {};
  }
  if (dot >= 0) {
    if (cls.isEmpty()) return {};
    for (const QChar c : cls) {
      if (!IsNameChar(c)) return {};
    }
  }
  if (name.isEmpty() && dot < 0) return {};
  return name.toString().toLower() + (dot >= 0 ? "." + cls.toString() : QString());
}

// Removes comments, so that nothing inside one is taken for a rule.
QString WithoutComments(QStringView sheet) {
  QString out;
  out.reserve(sheet.size());
  for (qsizetype at = 0; at < sheet.size();) {
    if (sheet[at] == u'/' && at + 1 < sheet.size() && sheet[at + 1] == u'*') {
      const qsizetype end = sheet.indexOf(u"*/", at + 2);
      if (end < 0) break;
      at = end + 2;
      out += u' ';
      continue;
    }
    out += sheet[at++];
  }
  return out;
}

// Where the prelude of the at-rule at `at` ends: at its ';' or its block's '{' (outside a
// quoted string, which ends at its quote or its line), or at the sheet's end. The search
// goes no further than that end, so a sheet of many at-rules is read once.
qsizetype AtRuleEnd(QStringView text, qsizetype at) {
  QChar quote;
  for (; at < text.size(); ++at) {
    const QChar c = text[at];
    if (!quote.isNull()) {
      if (c == u'\\') ++at;
      else if (c == quote || c == u'\n') quote = QChar();
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';' || c == u'{') {
      return at;
    }
  }
  return text.size();
}

}  // namespace

QString CheckedColour(QStringView value) {
  const QStringView v = value.trimmed();
  const QStringView hex = v.startsWith(u'#') ? v.sliced(1) : v;
  if ((hex.size() == 3 && v.startsWith(u'#')) || hex.size() == 6) {
    if (std::all_of(hex.begin(), hex.end(), IsHex)) return "#" + hex.toString().toLower();
  }
  if (!v.isEmpty() && v.size() <= 20 && std::all_of(v.begin(), v.end(), IsAsciiLetter) && QColor::isValidColorName(v)) {
    return v.toString().toLower();
  }
  if (v.startsWith(u"rgb(", Qt::CaseInsensitive) && v.endsWith(u')')) {
    const QList<QStringView> parts = v.sliced(4, v.size() - 5).split(u',');
    if (parts.size() != 3) return {};
    QStringList out;
    for (const QStringView part : parts) {
      bool ok = false;
      const int n = part.trimmed().toInt(&ok);
      if (!ok) return {};
      out << QString::number(std::clamp(n, 0, 255));
    }
    return "rgb(" + out.join(u',') + ")";
  }
  return {};
}

QString RebuildStyleDeclarations(QStringView declarations) {
  QStringList out;
  for (const QStringView declaration : declarations.split(u';', Qt::SkipEmptyParts)) {
    if (static_cast<size_t>(out.size()) == kMaxDeclarationsARule) break;
    const qsizetype colon = declaration.indexOf(u':');
    if (colon < 0) continue;
    const QString property = declaration.first(colon).trimmed().toString().toLower();
    QStringView value = declaration.sliced(colon + 1).trimmed();
    // "!important" changes nothing Qt does.
    if (value.endsWith(u"!important", Qt::CaseInsensitive)) value = value.chopped(10).trimmed();
    const QString checked = CheckedValue(property, value);
    if (!checked.isEmpty()) out << property + ": " + checked;
  }
  return out.join(u"; ");
}

void RebuildStyleSheet(QStringView sheet, QString& out, size_t& selectorsLeft) {
  const QString text = WithoutComments(sheet);
  qsizetype at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at].isSpace()) ++at;
    qsizetype open = -1;
    if (at < text.size() && text[at] == u'@') {
      // An at-rule without a block ("@charset", "@import") ends at its ';', and the rule
      // after it is a rule of its own; one with a block is dropped with it below.
      open = AtRuleEnd(text, at);
      if (open >= text.size()) return;
      if (text[open] == u';') {
        at = open + 1;
        continue;
      }
    } else {
      open = text.indexOf(u'{', at);
    }
    if (open < 0) return;
    // The block's end, braces inside it counted (an at-rule holds rules of its own).
    qsizetype close = open + 1;
    for (int depth = 1; close < text.size() && depth > 0; ++close) {
      if (text[close] == u'{') ++depth;
      if (text[close] == u'}') --depth;
    }
    const QStringView prelude = QStringView(text).sliced(at, open - at).trimmed();
    const QStringView body = QStringView(text).sliced(open + 1, std::max<qsizetype>(close - open - 2, 0));
    at = close;
    // At-rules with a block (@media, @font-face) are dropped whole, as are rules whose
    // body holds braces.
    if (prelude.startsWith(u'@') || body.contains(u'{')) continue;
    if (static_cast<size_t>(prelude.count(u',')) >= kMaxSelectorsARule) continue;
    QStringList selectors;
    bool simple = true;
    for (const QStringView selector : prelude.split(u',')) {
      const QString kept = SimpleSelector(selector);
      // A rule is kept whole or not at all: a selector list is one list.
      if (kept.isEmpty()) {
        simple = false;
        break;
      }
      selectors << kept;
    }
    if (!simple || selectors.isEmpty() || static_cast<size_t>(selectors.size()) > kMaxSelectorsARule) continue;
    if (static_cast<size_t>(selectors.size()) > selectorsLeft) return;
    const QString declarations = RebuildStyleDeclarations(body);
    if (declarations.isEmpty()) continue;
    selectorsLeft -= static_cast<size_t>(selectors.size());
    out += selectors.join(u", ") + " { " + declarations + "; }\n";
  }
}

}  // namespace qerno::platform
