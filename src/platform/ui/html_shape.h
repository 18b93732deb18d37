#pragma once
// The shape of a page before Qt's rich-text reader sees it. The reader's time grows with
// the square of how deep elements nest, and Qt's layout lays out a table's cells again for
// every table around it: a page of a few kilobytes of nested tables holds the GUI thread
// for a minute, a few more overflow the stack. So a page's elements are counted and its
// nesting measured first, by the same rules the reader follows (its tokens, quotes and
// comments, and the elements it closes or opens for sloppy markup), without building it.
#include <QStringView>
#include <cstddef>

namespace qerno::platform {

struct THtmlShape {
  size_t elements = 0;  // start tags, with the tables and rows the reader adds for a stray cell
  size_t depth = 0;     // the deepest nesting of elements
  // What costs the reader more than elements do: each picture is slower to add than the one
  // before it, and every element is matched against every rule of every style sheet.
  size_t pictures = 0;     // <img> tags
  size_t styleSheets = 0;  // <style> elements
  size_t styleRules = 0;   // rules ('{') in the text of <style> elements
};

// Measures html; stops early, with the figures so far, once either passes its bound.
THtmlShape MeasureHtml(QStringView html, size_t maxElements, size_t maxDepth);

}  // namespace qerno::platform
