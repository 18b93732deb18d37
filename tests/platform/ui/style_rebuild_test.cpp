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

}  // namespace
}  // namespace qerno::platform
