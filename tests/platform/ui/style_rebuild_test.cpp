// Style declarations keep only the properties allowed, with values checked and clamped.
#include "platform/ui/style_rebuild.h"

#include <gtest/gtest.h>

namespace qerno::platform {
namespace {

TEST(StyleRebuild, DeclarationsKeepAllowedPropertiesWithCheckedValues) {
  const struct {
    const char* declarations;
    const char* kept;
  } cases[] = {
      {"color: RED; background-color: #AbC", "color: red; background-color: #abc"},
      {"color: rgb(300, -1, 20)", "color: rgb(255,0,20)"},
      {"color: url(x); background: url(y.png); background-color: expression(z)", ""},
      {"font-size: 9000px; font-weight: BOLD; font-style: italic", "font-size: 72px; font-weight: bold; font-style: italic"},
      {"font-size: 100em; text-indent: -50px; line-height: 1000%", "font-size: 4.5em; text-indent: 0px; line-height: 300%"},
      {"font-family: \"微软雅黑\", Arial; font-family: x</style>", "font-family: \"微软雅黑\", Arial"},
      {"margin: 1px 2px 3px 900px; padding: 1px 2px 3px 4px 5px", "margin: 1px 2px 3px 100px"},
      {"text-decoration: underline overline; text-align: CENTER; vertical-align: super", "text-decoration: underline overline; text-align: center; vertical-align: super"},
      {"position: fixed; width: 99999px; height: 1px; white-space: nowrap; display: none", ""},
      {"color: red !important;;; : ; color", "color: red"},
      {"color: fffnff; background-color: Transparent", "background-color: transparent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declarations);
    EXPECT_EQ(RebuildStyleDeclarations(QString::fromUtf8(c.declarations)).toStdString(), c.kept);
  }
}

// An at-rule without a block ends at its ';': "@charset" at the head of a linked sheet took
// the sheet's first rule with it. One with a block goes whole, and a ';' or '{' in a
// quoted string ends nothing.
TEST(StyleRebuild, AnAtRuleWithoutABlockEndsAtItsSemicolon) {
  const struct {
    const char* sheet;
    const char* rules;
  } cases[] = {
      {"@charset \"utf-8\"; p { color: red }", "p { color: red; }\n"},
      {"@import url(\"a.css\");\n.c { color: red }", ".c { color: red; }\n"},
      {"@namespace x;@charset \"x\";td{color:red}", "td { color: red; }\n"},
      {"@import \"a;b{\"; td.x { color: red }", "td.x { color: red; }\n"},
      {"@media print { p { color: red } } p { color: blue }", "p { color: blue; }\n"},
      {"@media \"{\" { p { color: red } } p { color: blue }", "p { color: blue; }\n"},
      {"@import x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    QString rules;
    size_t selectorsLeft = kMaxStyleSelectors;
    RebuildStyleSheet(QString::fromUtf8(c.sheet), rules, selectorsLeft);
    EXPECT_EQ(rules.toStdString(), c.rules);
  }
}

}  // namespace
}  // namespace qerno::platform
