// The news filters over a news directory: by type, by keyword, by the news-type bar's
// tabs, on headline lists spread over the pages.
#include "mainwin/menus/news_filters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mainwin/news_state.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/pages/page_show.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/site_settings.h"
#include "support/temp_folder.h"

namespace qerno::mainwin {
namespace {

using Lines = std::vector<std::string>;

struct FakeNewsBar : INewsBar {
  Lines items;
  int index = -1;
  std::string keyword;
  std::vector<std::string> TypeItems() const override { return items; }
  int TypeIndex() const override { return index; }
  void SelectType(int i) override { index = i; }
  std::string Keyword() const override { return keyword; }
  void SetKeyword(const std::string& k) override { keyword = k; }
};

// 13, 14 and 16 GBK bytes before the ":".
const std::string kType13 = "ABCDEFGHIJKLM";
const std::string kType14 = "期货交易所快讯";
const std::string kType16 = "期货交易所快讯通知";

class NewsFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    CompanyNewsMode = 0;
    NewsCategoryLines = {
        "001 期货:铜价上涨 12-13 09:00",
        "002 没有类型的一条新闻",
        "003 " + kType16 + ":类型太长",
        "004 " + kType13 + ":十三字节的类型",
        "005 " + kType14 + ":十四字节的类型",
        "006 期货 : 大豆 中文",
        "7",   // shorter than a news number
        "08",
    };
    bar_.items = {"全部新闻", "期货", kType13, kType14, "其它"};
    TMyPanel& page = pages_.AddPage("新闻");
    first_ = &page.AddPlaceholder(kKindNewsList);
    TMyPanel& nested = page.AddPanel();
    second_ = &nested.AddPlaceholder(kKindNewsList);
    // A list on a page not shown is filtered too.
    third_ = &pages_.AddPage("K线").AddPlaceholder(kKindNewsList);
  }
  void TearDown() override {
    NewsCategoryLines.clear();
    CompanyNewsMode = 0;
  }
  void ExpectEveryList(const Lines& lines) {
    EXPECT_EQ(first_->Headlines, lines);
    EXPECT_EQ(second_->Headlines, lines);
    EXPECT_EQ(third_->Headlines, lines);
  }
  test::TempFolder folder_;
  TPageSystem pages_;
  FakeNewsBar bar_;
  TPlaceholderModule* first_ = nullptr;
  TPlaceholderModule* second_ = nullptr;
  TPlaceholderModule* third_ = nullptr;
  TNewsFilters filters_{pages_, bar_, folder_.Path()};
};

TEST_F(NewsFilters, TheTypeBoxShowsTheLinesOfTheChosenItemNewestFirst) {
  const Lines& l = NewsCategoryLines;
  struct Case {
    int index;
    Lines expected;
  };
  const Case cases[] = {
      {0, {l[7], l[6], l[5], l[4], l[3], l[2], l[1], l[0]}},
      {1, {l[5], l[0]}},  // "期货 : 大豆" is of type "期货" once trimmed
      // A ":" at the 14th or 15th byte: under the type and under "其它" as well.
      {2, {l[3]}},
      {3, {l[4]}},
      // No ":", a type too long, and lines too short for a headline.
      {4, {l[7], l[6], l[4], l[3], l[2], l[1]}},
  };
  for (const Case& c : cases) {
    bar_.index = c.index;
    filters_.ComboBox_NewsChange();
    ExpectEveryList(c.expected);
  }
  // "显示所有新闻" goes back to item 0.
  filters_.Button_ShowAllNewsClick();
  EXPECT_EQ(bar_.index, 0);
  EXPECT_EQ(first_->Headlines.size(), l.size());
}

TEST_F(NewsFilters, HeadlinesAndTypesOfHostileLines) {
  struct Case {
    std::string line, headline;
    bool other;
    const char* type;  // nullptr: none
  };
  const Case cases[] = {
      {"", "", true, nullptr},
      {"1", "", true, nullptr},
      {"123", "", true, nullptr},
      {"123 ", "", true, nullptr},
      {"中文字", "", true, nullptr},       // three characters, not three bytes
      {"中文字标题:x", "标题:x", false, "标题"},
      {"001" + kType16 + ":x", kType16 + ":x", true, nullptr},
      {"001 :空类型", ":空类型", false, ""},
  };
  for (const Case& c : cases) {
    const std::string headline = NewsHeadline(c.line);
    EXPECT_EQ(headline, c.headline) << c.line;
    EXPECT_EQ(IsOtherNews(headline), c.other) << c.line;
    const auto type = NewsTypeOf(headline);
    EXPECT_EQ(type.has_value(), c.type != nullptr) << c.line;
    if (type && c.type) {
      EXPECT_EQ(*type, c.type) << c.line;
    }
  }
}

TEST_F(NewsFilters, TheSearchListsTheLinesHoldingTheKeywordAsTyped) {
  const Lines& l = NewsCategoryLines;
  struct Case {
    std::string keyword;
    Lines expected;
  };
  const Case cases[] = {
      {"期货", {l[5], l[4], l[2], l[0]}},
      // "形" is D0CE in GBK, the bytes in the middle of "中文" (D6D0 CEC4): whole characters
      // only.
      {"形", {}},
      {"中文", {l[5]}},
      {" 中文", {l[5]}},      // as typed: the blank is part of it
      {"中文 ", {}},
  };
  bar_.index = 0;
  for (const Case& c : cases) {
    bar_.keyword = c.keyword;
    filters_.Button_NewsFindClick();
    ExpectEveryList(c.expected);
  }
  // A blank keyword changes nothing.
  first_->Headlines = {"x"};
  bar_.keyword = "  ";
  filters_.Button_NewsFindClick();
  EXPECT_EQ(first_->Headlines, Lines{"x"});
}

TEST_F(NewsFilters, NothingChangesWhileTheCompanyNewsAreShownOrTheBoxIsEmpty) {
  const Lines before = {"公司新闻"};
  first_->Headlines = before;
  CompanyNewsMode = 1;
  bar_.index = 1;
  filters_.ComboBox_NewsChange();
  bar_.keyword = "期货";
  filters_.Button_NewsFindClick();
  EXPECT_EQ(first_->Headlines, before);

  CompanyNewsMode = 0;
  for (int index : {-1, 5, 99}) {
    bar_.index = index;
    filters_.ComboBox_NewsChange();
  }
  bar_.items.clear();
  bar_.index = 0;
  filters_.ComboBox_NewsChange();
  filters_.Button_NewsFindClick();
  EXPECT_EQ(first_->Headlines, before);
}

TEST_F(NewsFilters, TheNewsTypeBarFillsItsKeywordTabsAndFilters) {
  folder_.Write("NewsType.ini", platform::Utf8ToGbk("[金属]\r\n铜=1\r\n铝=\r\n[农产品]\r\n大豆=1\r\n"));
  TMyPanel& page = *pages_.FindPage("新闻");
  auto& bar = page.Add(std::make_unique<TLayoutPanel>(pages_));
  bar.Layout.Hint = kNewsTypeHint;
  auto& groups = bar.Add(CreateLayoutModule(kKindTabSet, pages_));
  groups.Layout.Hint = kNewsTypeHint;
  groups.Layout.Tag = 1;
  groups.Layout.Tabs = {"全部新闻", "金属", "农产品", " "};
  auto& keywords = bar.Add(CreateLayoutModule(kKindTabSet, pages_));
  keywords.Layout.Hint = kNewsTypeHint;
  keywords.Layout.Tag = 2;
  keywords.Layout.Tabs = {"全部新闻"};

  groups.Layout.TabIndex = 1;
  EXPECT_TRUE(filters_.TabClick(groups));
  EXPECT_EQ(keywords.Layout.Tabs, (Lines{"铜", "铝"}));
  groups.Layout.TabIndex = 0;
  filters_.TabClick(groups);
  EXPECT_EQ(keywords.Layout.Tabs, bar_.items);
  groups.Layout.TabIndex = 3;  // a blank tab: nothing
  filters_.TabClick(groups);
  EXPECT_EQ(keywords.Layout.Tabs, bar_.items);

  // A keyword tab searches for it; "全部新闻" shows everything.
  keywords.Layout.Tabs = {"全部新闻", "大豆"};
  keywords.Layout.TabIndex = 1;
  EXPECT_TRUE(filters_.TabClick(keywords));
  EXPECT_EQ(bar_.keyword, "大豆");
  ExpectEveryList({NewsCategoryLines[5]});
  bar_.index = 3;
  keywords.Layout.TabIndex = 0;
  filters_.TabClick(keywords);
  EXPECT_EQ(bar_.index, 0);
  EXPECT_EQ(first_->Headlines.size(), NewsCategoryLines.size());

  // The bar is found from the page, through visible nested panels only.
  EXPECT_EQ(TNewsFilters::FindNewsTypePanel(page), &bar);
  TMyPanel& form = pages_.Form();
  page.Visible = true;
  EXPECT_EQ(TNewsFilters::FindNewsTypePanel(form), &bar);
  page.Visible = false;
  EXPECT_EQ(TNewsFilters::FindNewsTypePanel(form), nullptr);

  // Any other tab set is not the filters' own.
  auto& other = page.Add(CreateLayoutModule(kKindTabSet, pages_));
  other.Layout.Tabs = {"1.自选"};
  other.Layout.TabIndex = 0;
  EXPECT_FALSE(filters_.TabClick(other));
}

TEST_F(NewsFilters, TheFilterSwitchIsStored) {
  TNewsFilters::CheckBox_SelNewNewsClick(true);
  EXPECT_TRUE(channel::SiteInfoFile().ReadBool(channel::kSystemSection, "SelNewNews", false));
  TNewsFilters::CheckBox_SelNewNewsClick(false);
  EXPECT_FALSE(channel::SiteInfoFile().ReadBool(channel::kSystemSection, "SelNewNews", true));
}

TEST(NewsCategoryLines, LiveHeadlinesAreKeptWithinTheirBound) {
  NewsCategoryLines.assign(kMaxNewsCategoryLines, "001 旧");
  AppendNewsCategoryLine("002 新");
  EXPECT_EQ(NewsCategoryLines.size(), kMaxNewsCategoryLines);
  EXPECT_EQ(NewsCategoryLines.back(), "002 新");
  NewsCategoryLines.clear();
}

}  // namespace
}  // namespace qerno::mainwin
