// The news windows on screen: categories, titles and an article from loopback peers; the
// reader's links; the favourites list; the headline list's properties.
#include "info/ui/news_windows.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>

#include "line_peer.h"
#include "platform/app_paths.h"
#include "platform/shown_text.h"
#include "platform/text_codec.h"
#include "platform/text_runs.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "support/word_runs.h"
#include "ui_frm_collect_view.h"
#include "ui_frm_news.h"
#include "ui_frm_news_menu_property.h"
#include "ui_frm_view_news.h"

namespace qerno::info {
namespace {

std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

TEST(NewsWindowsTest, CategoriesAndTitlesArriveWithoutBlockingTheWindow) {
  peers::LinePeer text;
  text.SetReply([](const std::string& line) -> std::string {
    if (line == "161|") return Gbk("期货|股票|") + "\r\n";
    return peers::LinePeer::Frame(Gbk("001铜价上涨\r\n002金价回落"));
  });
  ASSERT_TRUE(text.Start());
  TfrmNews window({"127.0.0.1", text.Port(), 1, {}});
  std::vector<std::string> messages;
  window.MessageHook = [&](const std::string& m) { messages.push_back(m); };
  window.resize(480, 320);
  window.show();
  window.Model().CategoriesWanted();
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return window.Form().ComboBox1->count() == 2; }, 10000));
  window.Model().ChooseCategory(0);
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return window.Form().ListBox1->count() == 2; }, 10000));
  EXPECT_EQ(window.Form().Views->currentWidget(), window.Form().ListBox1);
  EXPECT_TRUE(test::SaveScreenshot(window, "frm_news"));
  // The article port refuses: the message, and the list stays.
  window.Model().OpenTitle(0);
  ASSERT_TRUE(qerno::test::WaitEvents([&] { return !messages.empty(); }, 15000));
  EXPECT_EQ(messages, std::vector<std::string>{"服务端错误"});
  EXPECT_EQ(window.Form().ListBox1->count(), 2);
}

TEST(NewsWindowsTest, TheReaderShowsServerTextAsTextWithWebLinksOnly) {
  const QString html = PlainTextWithLinks("见 http://news.example/a?b=1&c=2 和 file:///etc/passwd <b>粗</b>");
  EXPECT_TRUE(html.contains("href=\"http://news.example/a?b=1&amp;c=2\">"));
  EXPECT_FALSE(html.contains("href=\"file:"));
  EXPECT_TRUE(html.contains("&lt;b&gt;"));
  // A run of combining marks held the reader seconds at every paint.
  const QString marks = PlainTextWithLinks("a" + QString(20000, QChar(0x0301)));
  EXPECT_EQ(static_cast<size_t>(marks.count(QChar(0x0301))), platform::kMaxMarksABase);

  test::TempFolder folder;
  TfrmViewNews reader;
  reader.ShowText("新闻", "");
  EXPECT_EQ(reader.windowTitle(), "新闻");
  EXPECT_TRUE(reader.Form().RxRichEdit1->toPlainText().contains("没有收到信息"));
  reader.ShowText("铜价", "铜价今日上涨 http://news.example/cu");
  EXPECT_TRUE(test::SaveScreenshot(reader, "frm_view_news"));
  ASSERT_TRUE(reader.SaveTo((folder.Path() / "a.txt").string()));
  EXPECT_EQ(platform::GbkToUtf8(folder.Read("a.txt")), "铜价今日上涨 http://news.example/cu");

  // An article of megabytes shows its beginning, which Qt lays out at once; it is saved whole.
  const std::string article = "铜价" + std::string(4 << 20, 'x');
  reader.ShowText("长文", article);
  const QString shown = reader.Form().RxRichEdit1->toPlainText();
  EXPECT_TRUE(shown.startsWith("铜价xxx"));
  // Its breaks and line ends (a line separator reads back as a line feed) come in.
  EXPECT_EQ(QString(shown).remove(QStringView(platform::kWordBreak).toString()).remove('\n').size(),
            static_cast<qsizetype>(platform::kMaxShownArticleChars + 2));
  ASSERT_TRUE(reader.SaveTo((folder.Path() / "a.txt").string()));
  EXPECT_EQ(platform::GbkToUtf8(folder.Read("a.txt")), article);
}

// A news text of Greek and Cyrillic letters in turn is one word of as many runs as letters:
// it shows in words of few runs, with links around it or not (a link's start and end count
// as changes of format), and a news text shows as it stands.
TEST(NewsWindowsTest, TheReaderShowsNoWordOfManyRuns) {
  const QString word = QString::fromUtf8("αб").repeated(8000);
  const QString links = QString("http://a.example/'").repeated(1000);
  for (const QString& text : {word, "见" + links + word, "http://a.example/" + word + links}) {
    const QString html = PlainTextWithLinks(text);
    EXPECT_LE(test::MostRunsInAWordOfHtml(html), static_cast<qsizetype>(platform::kMaxRunsAWord));
  }
  // Without its breaks and line ends, the word held the reader seconds.
  EXPECT_GT(test::MostRunsInAWordOfHtml(
                PlainTextWithLinks(word).remove(QStringView(platform::kWordBreak).toString()).remove(QChar(platform::kLineBreak))),
            1000);
  EXPECT_LE(test::LongestLineOfHtml(PlainTextWithLinks(word)), static_cast<qsizetype>(platform::kMaxLineChars));
  const QString news = QString::fromUtf8("【期货日报】沪铝2701 14105 +0.5%，LME铜报8,250美元/吨，详见 https://news.example/a?id=1 。\r\n")
                           .repeated(500);
  EXPECT_FALSE(PlainTextWithLinks(news).contains(QChar(platform::kBreakSpace)));
  // A long address shows with its breaks, and leads where it says.
  const QString address = "https://news.example/" + QString("a").repeated(300);
  const QString html = PlainTextWithLinks("见 " + address + " 。");
  EXPECT_TRUE(html.contains("href=\"" + address + "\""));
  EXPECT_LE(test::LongestWordOfHtml(html), static_cast<qsizetype>(platform::kMaxWordLength));
}

TEST(NewsWindowsTest, FavouritesListAndDeletions) {
  test::TempFolder folder;
  platform::SetExeFolder(folder.Path());
  TfrmCollectView view;
  view.Reload();
  view.Reload();
  ASSERT_EQ(view.Form().ListBox2->count(), 1);
  EXPECT_EQ(view.Form().ListBox2->item(0)->text(), "尚未收藏新闻");
  EXPECT_TRUE(view.Form().Panel1->isHidden());

  TFavourites favourites(folder.Path());
  ASSERT_TRUE(favourites.Add("001 铜价上涨", "全文一"));
  ASSERT_TRUE(favourites.Add("002 金价回落", "全文二"));
  view.Reload();
  ASSERT_EQ(view.Form().ListBox2->count(), 2);
  view.OpenLine(1);
  EXPECT_EQ(view.Form().RxRichEdit1->toPlainText(), "全文二");
  EXPECT_EQ(view.Form().Views->currentWidget(), view.Form().RxRichEdit1);

  view.Confirm = [] { return false; };
  view.DeleteAll();
  EXPECT_EQ(view.Form().ListBox2->count(), 2);
  view.Confirm = [] { return true; };
  view.DeleteAll();
  view.Reload();
  EXPECT_EQ(view.Form().ListBox2->count(), 0);  // an empty index, not "尚未收藏新闻"
  EXPECT_TRUE(std::filesystem::exists(favourites.ArticleFile(1)));

  // An index that cannot be read whole (past what a read takes; sparse): the window says
  // so, and neither delete touches it.
  const auto index = favourites.Folder() / kFavouritesIndex;
  std::filesystem::resize_file(index, 64u << 20);
  view.Reload();
  ASSERT_EQ(view.Form().ListBox2->count(), 1);
  EXPECT_EQ(view.Form().ListBox2->item(0)->text().toStdString(), kFavouritesRefused);
  view.DeleteLine(0);
  view.DeleteAll();
  EXPECT_EQ(std::filesystem::file_size(index), 64u << 20);
  EXPECT_EQ(view.Form().ListBox2->count(), 1);
}

TEST(NewsWindowsTest, FontSizesStayWithinReason) {
  TfrmNewsMenuProperty dialog;
  for (const auto& [given, kept] : {std::pair{0, 6}, {-5, 6}, {1000000, 72}, {16, 16}}) {
    TNewsListLook look;
    look.fontSize = given;
    look.background = 0x000080;
    dialog.Fill(look);
    EXPECT_EQ(dialog.Look().fontSize, kept) << given;
    EXPECT_EQ(dialog.Look().background, 0x000080u);
  }
}

}  // namespace
}  // namespace qerno::info
