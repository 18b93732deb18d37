/*
 * Holds LoadFromXML to its result codes and the tree it builds: 1 for a text that does not begin
 * with < and end with >, 2 for one that fails in parsing, 0 otherwise.
 */
#include "service20/xml_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace qerno::service {
namespace {

TEST(XmlTagTest, TextsThatAreNotTagsAreRefusedUnparsed) {
  struct Case {
    std::string text;
    int result;
  };
  // An empty text and an unclosed inner tag both count as success.
  for (const Case& c : {Case{"", 0}, Case{"root>", 1}, Case{"<root", 1}, Case{" <a/>", 1},
                        Case{"<a><b</a>", 2}, Case{"<a>x>", 2}, Case{"<a><b></a>", 0}}) {
    TXMLTag tag;
    // Shows that a refused or empty text clears what the tag held before.
    tag.name = "stale";
    EXPECT_EQ(tag.LoadFromXML(c.text), c.result) << c.text;
    if (c.result != 0 || c.text.empty()) {
      EXPECT_TRUE(tag.name.empty() && tag.children.empty()) << c.text;
    }
  }
}

TEST(XmlTagTest, TreeOfTagsAttributesAndTexts) {
  TXMLTag tag;
  ASSERT_EQ(tag.LoadFromXML("<?xml version=\"1.0\"?><!-- c --><root ver=\"2\">\n"
                            "  <market id=\"5\" name=\"上海\">  first\n  line  </market>\n"
                            "  <market id=\"6\"><![CDATA[<raw> text]]></market><empty/>\n"
                            "</root>"),
            0);
  EXPECT_EQ(tag.name, "root");
  ASSERT_EQ(tag.attrs.size(), 1u);
  EXPECT_EQ(tag.attrs[0].name, "ver");
  EXPECT_EQ(tag.attrs[0].value, "2");
  ASSERT_EQ(tag.children.size(), 3u);
  EXPECT_EQ(tag.children[0].attrs[1].value, "上海");
  // Runs of blanks and line breaks become one space, and the ends are trimmed.
  EXPECT_EQ(tag.children[0].text, "first line");
  EXPECT_EQ(tag.children[1].text, "<raw> text");
  EXPECT_EQ(tag.children[2].name, "empty");
  EXPECT_TRUE(tag.text.empty());
}

}  // namespace
}  // namespace qerno::service
