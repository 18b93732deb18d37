#pragma once
// A page of the program folder (the advert strip's, the exit page's), rebuilt from an
// allow-list before Qt's rich text sees it. What Qt's reader and layout do with markup
// costs in ways no count from the outside keeps up with (a cell spanning 65,535 columns, a
// style rule of 30,000 selectors, a paragraph of 21,000 right-to-left embeddings, 65,000
// combining marks on one letter). So a page is parsed here into a small tree and written
// out again holding only what such a page uses: text, fonts, colours, lists, tables,
// pictures of its folder and web links, with every number clamped, its style sheets
// reduced (style_rebuild.h), runs of combining marks and bidirectional controls cut, and a
// break put in every word of too many runs of script, direction or format (text_runs.h).
// Nothing unknown reaches Qt; what the rebuilt page costs Qt's layout is counted on the
// rebuilt tree itself, and a page past the bounds is refused whole.
//
// Elements kept (others give up their tag and keep their content; script, style sheets
// and the like are dropped with it):
//   p div span font b strong i em u s strike sub sup small big center h1-h6 hr br ul ol li
//   dl dt dd blockquote pre code tt table caption tr td th img a
// Attributes kept, each on the elements it belongs to, values checked and clamped:
//   align valign bgcolor text color size face width height colspan rowspan border
//   cellpadding cellspacing href (http and https) name src (a relative name or a data
//   address of a picture) class style type start
#include <QString>
#include <QStringView>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/text_runs.h"

namespace qerno::platform {

struct TPageBounds {
  size_t elements = 4096;        // elements written
  size_t depth = 64;             // how deep they nest
  size_t tableDepth = 8;         // tables in tables
  size_t textChars = 64 * 1024;  // characters of text
  size_t pictures = 256;
  size_t layoutWeight = 4096;    // what laying the page out costs, see below
};

// Clamps of numbers (runs of text: kMaxMarksABase, kMaxBidiControls, kMaxRunsAWord,
// text_runs.h).
inline constexpr int kMaxColSpan = 64;
inline constexpr int kMaxRowSpan = 64;
inline constexpr int kMaxPixelLength = 2048;    // widths and heights
inline constexpr int kMaxCellSpacing = 32;      // cellpadding, cellspacing
inline constexpr int kMaxTableBorder = 8;

struct TPageRebuild {
  std::optional<QString> html;  // the page as Qt is given it
  std::string refusal;          // why there is none, in words for the log
  // What the rebuilt page costs Qt's layout: each paragraph (a block, a list item, a line
  // of a pre, every place of a table's grid, spanned or left empty) as 1 and each 32
  // characters of text as 1 more, a picture as 16, and all of it twice over for each
  // table around it, as Qt's layout lays a table's cells out again for every table around
  // it. (Text counts by its length once its words hold few runs; a word of many would
  // cost Qt the square of them.)
  size_t layoutWeight = 0;
};

// Reads a style sheet a page names by <link rel="stylesheet" href="...">; nullopt when it
// is not read.
using TStyleSheetReader = std::function<std::optional<QString>(const QString& href)>;

TPageRebuild RebuildPage(QStringView html, const TStyleSheetReader& readSheet = {}, const TPageBounds& bounds = {});

}  // namespace qerno::platform
