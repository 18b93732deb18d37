// A page is rebuilt from an allow-list: what it keeps, how its numbers are clamped, where
// sloppy markup puts things, and what it refuses.
#include "platform/ui/page_rebuild.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/ui/page_rebuild_p.h"
#include "platform/ui/style_rebuild.h"
#include "support/word_runs.h"

namespace qerno::platform {
namespace {

// The body of the rebuilt page.
QString Body(const QString& html, const TStyleSheetReader& sheets = {}) {
  const TPageRebuild rebuilt = RebuildPage(html, sheets);
  EXPECT_TRUE(rebuilt.html) << rebuilt.refusal;
  if (!rebuilt.html) return {};
  const qsizetype open = rebuilt.html->indexOf("<body");
  const qsizetype start = rebuilt.html->indexOf('>', open) + 1;
  return rebuilt.html->mid(start, rebuilt.html->lastIndexOf("</body>") - start);
}

QString Times(const QString& part, int times) { return part.repeated(times); }

TEST(PageRebuild, OnlyWhatAPageOfTheFolderUsesIsWrittenOut) {
  const struct {
    const char* what;
    QString page;
    QString body;
  } cases[] = {
      {"text and fonts", "<p align=center><font color=red size=+9 face=\"宋体\">广告</font><b>粗</b></p>",
       "<p align=\"center\"><font color=\"red\" size=\"+6\" face=\"宋体\">广告</font><b>粗</b></p>"},
      {"a web link and a page link", "<a href=\"https://www.qerno.example/a b\" target=_blank onclick=x()>网</a><a href=\"file:///etc/passwd\">本</a>",
       "<a href=\"https://www.qerno.example/a%20b\">网</a><a>本</a>"},
      {"pictures of the folder only", "<img src=pic.png width=99999 height=0 onerror=x><img src=\"http://x/y.png\"><img src=\"C:/a.png\">",
       "<img src=\"pic.png\" width=\"2048\" height=\"1\">"},
      {"a table clamped", "<table border=100 cellpadding=500 width=150%><tr><td colspan=65535 rowspan=65535 bgcolor=ffcc00>x</td></tr></table>",
       "<table border=\"8\" cellpadding=\"32\" width=\"100%\"><tr><td colspan=\"64\" rowspan=\"1\" bgcolor=\"#ffcc00\">x</td></tr></table>"},
      {"scripts, frames and forms", "<script>alert(1)</script><iframe src=x>f</iframe><object>o</object><form><input value=v>表</form>",
       "<div>表</div>"},
      {"comments and unknown elements", "<!-- 注 --><blink>闪</blink><marquee>动</marquee><section>节</section>",
       "闪动<div>节</div>"},
      {"entities", "&lt;b&gt; &amp;copy; &copy; &#x4E2D;&#25991; &#0; &nosuch; &",
       "&lt;b&gt; &amp;copy; © 中文 \uFFFD &amp;nosuch; &amp;"},
      {"style attributes", "<span style=\"color:#F00; background: url(x.png); font-size: 900pt; position: fixed\">x</span>",
       "<span style=\"color: #f00; font-size: 72pt\">x</span>"},
      {"a stray cell gets its table", "<td>格</td>", "<table><tr><td>格</td></tr></table>"},
      {"text in a table gets a cell of its own", "<table>前<tr><td>格</td></tr></table>",
       "<table><tr><td>前</td></tr><tr><td>格</td></tr></table>"},
      {"paragraphs and items close", "<p>一<p>二<ul><li>甲<li>乙</ul>", "<p>一</p><p>二</p><ul><li>甲</li><li>乙</li></ul>"},
      {"an end tag stops at its cell", "<b><table><tr><td>x</b>y</td></tr></table>",
       "<b><table><tr><td>xy</td></tr></table></b>"},
      {"an address that percent-encoding makes too long", "<a href=\"https://x.example/a" + Times(" ", 1000) + "b\">x</a>",
       "<a>x</a>"},
      {"controls, frame markers and separators", QString("a\x01" "b") + QChar(0xFDD0) + "c" + QChar(0x2028) + "d", "abc d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Body(c.page), c.body);
  }
}

// What costs Qt's layout out of all proportion is cut: runs of combining marks after one
// letter, and the bidirectional controls of a page past a few.
TEST(PageRebuild, RunsOfMarksAndBidirectionalControlsAreCut) {
  const QString marks = "a" + QString(65000, QChar(0x0301)) + "b" + QString(3, QChar(0x0301));
  EXPECT_EQ(Body(marks), "a" + QString(kMaxMarksABase, QChar(0x0301)) + "b" + QString(3, QChar(0x0301)));
  const QString embeddings = Times(QString(QChar(0x202B)) + "ab", 21000);
  const QString shown = Body("<p>" + embeddings + "</p>");
  EXPECT_EQ(static_cast<size_t>(shown.count(QChar(0x202B))), kMaxBidiControls);
  EXPECT_EQ(QString(shown).remove(QStringView(kWordBreak).toString()).count("ab"), 21000);
  // Written as entities, the same.
  EXPECT_EQ(static_cast<size_t>(Body(Times("&#x202E;x", 200)).count(QChar(0x202E))), kMaxBidiControls);
}

// A word whose letters change script, direction or format thousands of times, or of
// thousands of letters: Qt laid the advert page out in tens of seconds. The page is written
// with a break in every word past the bounds of runs and characters, counted as Qt lays the
// page out (its paragraphs end at blocks, its formats change at elements); and written so,
// it reads back as itself.
TEST(PageRebuild, NoWordOfThePageHoldsMoreRunsThanTheBound) {
  const QString alef(QChar(0x05D0));
  const QString half = QString("a") + QChar(0x03B1);
  QString links;
  for (int i = 0; i < 2000; ++i) links += QString("<a href=\"http://x.example/%1\">x</a>").arg(i);
  const struct {
    const char* what;
    QString page;
  } pages[] = {
      {"Latin and Hebrew letters in turn", "<p>" + Times("a" + alef, 32000) + "</p>"},
      {"embeddings before them", "<p>" + Times(QString(QChar(0x202B)) + "a" + alef, 21000) + "</p>"},
      {"Greek and Cyrillic written as entities", Times("&#x3B1;&#x431;", 20000)},
      {"formats side by side", "<p>" + Times("<b>a</b>b", 2000) + "</p>"},
      {"links side by side", links},
      {"a word over elements that end no paragraph", Times("<span>" + Times(half, 60) + "</span><img>", 40)},
      {"a word over a table that is not written", Times(Times(half, 60) + "<table></table>", 40)},
      {"zero width spaces that take a mark", "<p>" + Times(QString(QChar(0x200B)) + QChar(0x0301) + Times("a" + alef, 60), 250) + "</p>"},
      {"a long word in a cell one pixel wide", "<table><tr><td width=1>" + Times("W", 40000) + "</td></tr></table>"},
      {"a long word over elements", "<p>" + Times("<b>WW</b><i>W</i>", 1000) + "</p>"},
      // Characters of no width: the marks on them go, their runs are cut, and the lines of a
      // paragraph end (a <br>), also over elements and in a pre.
      {"zero width spaces with a mark each", "<p>W" + Times(QString(QChar(0x200B)) + QChar(0x0301), 32000) + "</p>"},
      {"letters of eight marks each", "<p>" + Times("e" + QString(8, QChar(0x0301)), 7000) + "</p>"},
      {"word joiners over elements", "<p>" + Times("<b>a" + QString(20, QChar(0x2060)) + "</b>", 2000) + "</p>"},
      {"a paragraph of Chinese", "<p>" + Times(QString::fromUtf8("沪铝期货成交活跃"), 2000) + "</p>"},
      {"a pre of long lines", "<pre>" + Times(Times("W ", 400) + "\n", 20) + "</pre>"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.what);
    const TPageRebuild rebuilt = RebuildPage(p.page);
    ASSERT_TRUE(rebuilt.html) << rebuilt.refusal;
    EXPECT_LE(test::MostRunsInAWordOfHtml(*rebuilt.html), static_cast<qsizetype>(kMaxRunsAWord));
    EXPECT_LE(test::LongestWordOfHtml(*rebuilt.html), static_cast<qsizetype>(kMaxWordLength));
    EXPECT_LE(test::LongestLineOfHtml(*rebuilt.html), static_cast<qsizetype>(kMaxLineChars));
    const TPageRebuild again = RebuildPage(*rebuilt.html);
    ASSERT_TRUE(again.html);
    EXPECT_TRUE(*again.html == *rebuilt.html);
  }
  // Words that end where a paragraph does stand as they are, as does a page of Chinese,
  // English and numbers.
  const QString blocks = Times("<p>" + Times(half, 12) + "</p><div>" + Times(half, 12) + "<br>" + Times(half, 12) + "</div>", 10) +
                         "<table><tr><td>" + Times(half, 12) + "</td><td>" + Times(half, 12) + "</td></tr></table>";
  const QString news = Times(QString::fromUtf8("<p>沪铝2701 14105 +0.5%，<b>LME铜</b>报8,250美元/吨，"
                                               "<a href=\"https://news.example/a\">详见</a>。</p>"),
                             200);
  for (const QString& page : {blocks, news}) EXPECT_FALSE(Body(page).contains(QChar(kBreakSpace)));
}

// An entity is looked for no further than its longest form: each '&' of a million searched
// the rest of the page for its ';', and such a page held every start 46 s before it was
// refused. Here the characters past the longest entity lie in memory that cannot be read.
TEST(PageRebuild, AnEntityIsLookedForNoFurtherThanItsLongestForm) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  void* area = mmap(nullptr, static_cast<size_t>(2 * pageSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(area) + pageSize, static_cast<size_t>(pageSize), PROT_NONE), 0);
  auto* guard = reinterpret_cast<char16_t*>(static_cast<char*>(area) + pageSize);
  const auto at = [&](const QString& text) {
    char16_t* start = guard - text.size();
    std::copy(text.utf16(), text.utf16() + text.size(), start);
    // The text goes on for a million characters past the guard, as far as its size says.
    return QStringView(start, text.size() + 1'000'000);
  };
  const struct {
    QString text;
    char32_t c;
    qsizetype length;
  } cases[] = {
      {Times("&", static_cast<int>(page::kMaxEntityLength)), 0, 0},
      {"&amp" + Times("x", 7), 0, 0},
      {"&amp;xxxxxx", U'&', 5},
      {"&#x10FFFF;x", 0x10FFFF, 10},
      {"&#01114111;", 0x10FFFF, 11},
      {"&hellip;xxx", 0x2026, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    ASSERT_EQ(c.text.size(), page::kMaxEntityLength);
    qsizetype length = 0;
    EXPECT_EQ(page::EntityAt(at(c.text), length), c.c);
    if (c.c != 0) {
      EXPECT_EQ(length, c.length);
    }
  }
  munmap(area, static_cast<size_t>(2 * pageSize));
}

TEST(PageRebuild, StyleSheetsAreReducedIntoThePage) {
  const TStyleSheetReader sheets = [](const QString& href) -> std::optional<QString> {
    if (href == "a.css") return QString("td.price { color: red; width: 9999px } a:hover { color: blue }");
    return std::nullopt;
  };
  const TPageRebuild rebuilt = RebuildPage(
      QString("<html><head><link rel=stylesheet href=a.css><link rel=stylesheet href=missing.css>"
      "<style>/* { */ p, .note { font-size: 12pt; color: expression(x) } body table td { color: red } "
      "@media print { p { color: red } }</style></head><body>x</body></html>"),
      sheets);
  ASSERT_TRUE(rebuilt.html);
  EXPECT_TRUE(rebuilt.html->startsWith("<html><head><style>\ntd.price { color: red; }\np, .note { font-size: 12pt; }\n</style>"))
      << rebuilt.html->toStdString();
  // One rule of 30,000 selectors is dropped, not matched against every element.
  const TPageRebuild wide = RebuildPage(QString("<style>") + Times("p, ", 30000) + "p { color: red }</style>x");
  ASSERT_TRUE(wide.html);
  EXPECT_FALSE(wide.html->contains("<style>"));
  // Rules past the page's selectors are dropped.
  const TPageRebuild many = RebuildPage(QString("<style>") + Times(".c { color: red }\n", 300) + "</style>x");
  ASSERT_TRUE(many.html);
  EXPECT_EQ(static_cast<size_t>(many.html->count(".c {")), kMaxStyleSelectors);
}

// A page past the bounds of the rebuilt page is refused whole, with the reason.
TEST(PageRebuild, APagePastItsBoundsIsRefused) {
  const struct {
    const char* what;
    QString page;
    const char* reason;
  } cases[] = {
      {"elements", Times("<b>x</b>", 5000), "elements"},
      {"nesting", Times("<div>", 100), "nested"},
      {"tables in tables", Times("<table><tr><td>", 9), "tables nested"},
      {"text", Times(QString("行情"), 40000), "characters"},
      {"pictures", Times("<img src=a.png>", 300), "pictures"},
      {"layout", Times("<table><tr><td>", 6) + Times("<p>格</p>", 200), "layout weight"},
      {"a grid", "<table>" + Times("<tr><td colspan=64>x</td></tr>", 300) + "</table>", "layout weight"},
      // Qt gives the short rows a paragraph for each place the wide one makes.
      {"a nested grid short rows leave empty",
       Times("<table><tr><td>", 5) + "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td colspan=64></td></tr></table>",
       "layout weight"},
      {"lines of a pre", Times("<table><tr><td>", 4) + "<pre>" + Times("x\n", 400) + "</pre>", "layout weight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPageRebuild rebuilt = RebuildPage(c.page);
    EXPECT_FALSE(rebuilt.html);
    EXPECT_NE(rebuilt.refusal.find(c.reason), std::string::npos) << rebuilt.refusal;
  }
}

}  // namespace
}  // namespace qerno::platform
