// A page measured as Qt's rich-text reader would build it: what it takes for an element
// (quotes, comments), and what sloppy markup it closes or adds on its own.
#include "platform/ui/html_shape.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

namespace qerno::platform {
namespace {

TEST(HtmlShape, ElementsAndNestingAsTheReaderBuildsThem) {
  const struct {
    const char* html;
    size_t elements;
    size_t depth;
  } cases[] = {
      {"", 0, 0},
      {"纯文本", 0, 0},
      {"<html><body><p>广告</p></body></html>", 3, 3},
      // A paragraph closes the paragraph it stands in, and its inline elements.
      {"<p>a<p>b<p>c", 3, 1},
      {"<p><b>a<p>b", 3, 2},
      {"<b><p>a<p>b", 3, 2},
      {"<ul><li>a<li>b<li>c</ul><ul>", 5, 2},
      // Cells close up to their row; a cell or a row without its table gets one.
      {"<table><tr><td>a<td>b<tr><td>c</table>", 6, 3},
      {"<td>a<td>b", 4, 3},
      {"<tr><td>a", 3, 3},
      {"<table><tr><td><table><tr><td>x", 6, 6},
      {"<dl><dt>a<dd>b<dt>c", 4, 3},
      // Elements that hold nothing, and elements closed in their tag.
      {"<img src=x><br><hr><meta a=b>", 4, 1},
      {"<div/><div/><div/>", 3, 1},
      {"<a / title=x><b>", 2, 1},
      // Close tags: to their element, or left out when none is open.
      {"<b><i><u>x</b><s>", 4, 3},
      {"</b></b><i>", 1, 1},
      // What the reader takes for no element at all.
      {"<!-- <table><table> --><b>", 1, 1},
      {"<!DOCTYPE html><b>", 1, 1},
      {"<a title=\"><table><table>\">x", 1, 1},
      {"<a title='x\\'<table>'>x", 1, 1},
      {"< ><=>", 2, 0},
      {"a < b and c > d", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const THtmlShape shape = MeasureHtml(QString::fromUtf8(c.html), 1000, 1000);
    EXPECT_EQ(shape.elements, c.elements);
    EXPECT_EQ(shape.depth, c.depth);
  }
}

// Pictures and style sheets cost the reader more than other elements: counted apart.
TEST(HtmlShape, PicturesStyleSheetsAndTheirRules) {
  const THtmlShape shape = MeasureHtml(
      u"<style>p { color: red } td { margin: 0 }</style><p>{不算}<img src=a.png><IMG src=b.png>"
      u"<style>@media print { p { color: black } }</style><script>{ }</script>",
      1000, 1000);
  EXPECT_EQ(shape.pictures, 2u);
  EXPECT_EQ(shape.styleSheets, 2u);
  EXPECT_EQ(shape.styleRules, 4u);
}

// A hostile page is measured only up to the bounds, whatever its length.
TEST(HtmlShape, MeasuringStopsPastTheBounds) {
  QString deep;
  for (int i = 0; i < 100'000; ++i) deep += "<b>";
  THtmlShape shape = MeasureHtml(deep, 100'000, 64);
  EXPECT_EQ(shape.depth, 65u);
  EXPECT_EQ(shape.elements, 65u);
  QString wide;
  for (int i = 0; i < 100'000; ++i) wide += "<br>";
  shape = MeasureHtml(wide, 4096, 64);
  EXPECT_EQ(shape.elements, 4097u);
  EXPECT_EQ(shape.depth, 1u);
}

}  // namespace
}  // namespace qerno::platform
