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

// Text as markup writes it: &, < and > (and " in an attribute) as entities.
QString Escaped(QStringView text, bool attribute);

// An attribute of an element as the rebuilt page writes it: its value checked and clamped;
// empty when the element does not keep it.
QString CheckedAttribute(QStringView tag, const QString& name, const QString& value);

}  // namespace qerno::platform::page
