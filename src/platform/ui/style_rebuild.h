#pragma once
// Style sheets of a page, rebuilt from an allow-list before Qt's rich text sees them. Qt
// matches every element against every selector of every rule, and a rule of 30,000 comma-
// separated selectors held the GUI thread for 17 seconds while it counted as one rule. So
// a sheet is parsed here and written out again holding only simple selectors (an element
// name, a class, or both), few of them, and a few properties whose values are checked and
// clamped; everything else (at-rules, combinators, pseudo-classes, attribute selectors,
// properties that fetch or lay out more) is dropped.
//
// Properties kept: color, background-color, font-family, font-size, font-weight,
// font-style, text-decoration, text-align, vertical-align, text-indent, line-height,
// margin and padding (and their four sides).
#include <QString>
#include <QStringView>
#include <cstddef>

namespace qerno::platform {

inline constexpr size_t kMaxStyleSelectors = 64;         // in all the sheets of a page
inline constexpr size_t kMaxSelectorsARule = 8;
inline constexpr size_t kMaxDeclarationsARule = 16;

// The declarations of a style attribute ("color: red; font-size: 12pt"), those allowed,
// checked and clamped, as "color: red; font-size: 12pt"; empty when none is kept.
QString RebuildStyleDeclarations(QStringView declarations);

// Rebuilds a style sheet and appends its rules to `out`; `selectorsLeft` counts down the
// selectors a page may still have, and rules past it are dropped.
void RebuildStyleSheet(QStringView sheet, QString& out, size_t& selectorsLeft);

// Colour values: "#rgb", "#rrggbb", "rrggbb" (as old pages write them), a colour's name,
// or rgb(r, g, b); as written out, or empty when the value is none of these.
QString CheckedColour(QStringView value);

// Font names as a face or font-family names them: letters of any script, digits, blanks,
// hyphens, quotes and commas, at most 64 characters; empty for anything else.
QString CheckedFontFamily(QStringView value);

}  // namespace qerno::platform
