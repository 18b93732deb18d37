#pragma once
// What the page rebuild's parts share: the check of an element's attributes against the
// allow-list, and the escapes of what is written out.
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <string_view>

namespace qerno::platform::page {

// Whether name is one of names.
inline bool In(QStringView name, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names) {
    if (name == QLatin1StringView(n.data(), static_cast<qsizetype>(n.size()))) return true;
  }
  return false;
}

// The longest entity read, from its '&' to its ';': a name of the list or a number of up to
// eight digits ("&#1114111;", "&#x10FFFF;", leading zeros within the length).
inline constexpr qsizetype kMaxEntityLength = 11;

// The character of the entity that text starts with (text[0] is '&') and how many
// characters it takes; 0 when none stands there. It reads no further than
// kMaxEntityLength characters: a page of a million '&' is read once, not to its end for
// every one of them.
char32_t EntityAt(QStringView text, qsizetype& length);

// Text as markup writes it: &, < and > (and " in an attribute) as entities.
QString Escaped(QStringView text, bool attribute);

// An attribute of an element as the rebuilt page writes it: its value checked and clamped;
// empty when the element does not keep it.
QString CheckedAttribute(QStringView tag, const QString& name, const QString& value);

}  // namespace qerno::platform::page
