#pragma once
// What a rebuilt style sheet may hold: rules of simple selectors and allowed properties,
// one a line, and no more selectors than a page may have.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <set>

#include "fuzz_check.h"
#include "platform/ui/style_rebuild.h"

namespace qerno::fuzz {

inline void CheckStyleSheet(const QString& sheet) {
  static const QRegularExpression rule(
      "^[a-z0-9]*(\\.[A-Za-z0-9_-]+)?(, [a-z0-9]*(\\.[A-Za-z0-9_-]+)?)* \\{ ([a-z-]+: [^;{}<]+; )*[a-z-]+: [^;{}<]+; \\}$");
  static const std::set<QString> properties = {
      "color",      "background-color", "font-family", "font-size",    "font-weight",   "font-style",
      "text-decoration", "text-align", "vertical-align", "text-indent", "line-height", "margin",
      "margin-top", "margin-right",     "margin-bottom", "margin-left", "padding",      "padding-top",
      "padding-right", "padding-bottom", "padding-left"};
  size_t selectors = 0;
  for (const QString& line : sheet.split('\n', Qt::SkipEmptyParts)) {
    Check(rule.match(line).hasMatch());
    const qsizetype open = line.indexOf('{');
    selectors += static_cast<size_t>(line.left(open).count(',')) + 1;
    for (const QString& declaration : line.mid(open + 1).chopped(1).split(';', Qt::SkipEmptyParts)) {
      if (declaration.trimmed().isEmpty()) continue;
      Check(properties.count(declaration.section(':', 0, 0).trimmed()) == 1);
    }
  }
  Check(selectors <= platform::kMaxStyleSelectors);
}

}  // namespace qerno::fuzz
