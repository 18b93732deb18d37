// The categorised news viewer against loopback peers (the text port answers lines and
// framed title lists, the article port whole texts), and the news favourites on disk.
#include "info/news_viewer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "info/news_favourites.h"
#include "line_peer.h"
#include "loopback_listener.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/tcp_request.h"
#include "support/posted_jobs.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

std::string Gbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

// The article port: reads one 32-byte request, answers with a text and closes.
class ArticlePeer : public peers::LoopbackPeer {
 public:
  ~ArticlePeer() override { Stop(); }
  std::string text;
  bool neverClose = false;
  std::string Request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 protected:
  void Run() override {
    while (peers::WaitReadableOrStop(listenFd_, stop_)) {
      const int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      while (request.size() < 32 && peers::WaitReadableOrStop(fd, stop_)) {
        char buffer[32];
        const ssize_t n = recv(fd, buffer, 32 - request.size(), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        request_ = request;
      }
      send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      while (neverClose && peers::WaitReadableOrStop(fd, stop_)) {
        char buffer[64];
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      }
      close(fd);
    }
  }

 private:
  std::mutex mutex_;
  std::string request_;
};

TEST(NewsTextTest, CategoriesTitlesAndArticleNumbers) {
  EXPECT_EQ(SplitCategories(Gbk("期货|股票|外汇|")), (std::vector<std::string>{"期货", "股票", "外汇"}));
  // 東 ends in the byte "|".
  EXPECT_EQ(SplitCategories(Gbk("東方|其它")), (std::vector<std::string>{"東方", "其它"}));
  EXPECT_TRUE(SplitCategories("").empty());
  EXPECT_EQ(SplitTitleLines(Gbk("001铜价\r\n002金价\r\n")), (std::vector<std::string>{"001铜价", "002金价"}));
  EXPECT_EQ(ArticleNumber("042 标题"), 42);
  EXPECT_EQ(ArticleNumber("4x2"), std::nullopt);
  EXPECT_EQ(ArticleNumber("42"), std::nullopt);

  const std::string request = ArticleRequest(42);
  ASSERT_EQ(request.size(), 32u);
  channel::TTcpRequest fields;
  std::memcpy(&fields, request.data(), sizeof fields);
  EXPECT_EQ(fields.Type, channel::ccNewsText);
  EXPECT_EQ(fields.Code, 42);
  EXPECT_EQ(fields.SubArg, 1);
  // Nothing but the three fields: no stray memory goes out.
  EXPECT_EQ(fields.Session, 0);
  EXPECT_EQ(fields.Account, 0);
  EXPECT_EQ(std::string(fields.Tag, 8), std::string(8, '\0'));
  EXPECT_EQ(fields.RangeStart, 0);
}

TEST(NewsViewerTest, CategoryTitlesArticleAndBack) {
  peers::LinePeer text;
  text.SetReply([](const std::string& line) -> std::string {
    if (line == "161|") return Gbk("期货|股票|") + "\r\n";
    if (line == Gbk("162|期货")) return peers::LinePeer::Frame(Gbk("001铜价上涨\r\n002金价回落"));
    if (line == Gbk("162|股票")) return std::string(4, '\0') + "\r\n";  // no titles
    return "";
  });
  ASSERT_TRUE(text.Start());
  ArticlePeer article;
  article.text = Gbk("{\\rtf1 铜价今日上涨}");
  ASSERT_TRUE(article.Start());

  test::PostedJobs queue;
  std::vector<std::string> messages;
  TNewsViewerModel model({"127.0.0.1", text.Port(), article.Port(), {}}, queue.Poster());
  model.Message = [&](const std::string& m) { messages.push_back(m); };
  model.CategoriesWanted();
  // A second focus while the first request runs starts nothing.
  model.CategoriesWanted();
  ASSERT_TRUE(queue.RunOne());
  EXPECT_EQ(model.Categories, (std::vector<std::string>{"期货", "股票"}));
  model.CategoriesWanted();  // fetched once per run
  EXPECT_FALSE(model.Busy());

  model.ChooseCategory(0);
  ASSERT_TRUE(queue.RunOne());
  EXPECT_EQ(model.Titles, (std::vector<std::string>{"001铜价上涨", "002金价回落"}));
  model.OpenTitle(1);
  ASSERT_TRUE(queue.RunOne());
  // Plain text, whatever it looks like.
  EXPECT_EQ(model.Article, "{\\rtf1 铜价今日上涨}");
  EXPECT_FALSE(model.TitlesInFront);
  channel::TTcpRequest sent;
  ASSERT_EQ(article.Request().size(), 32u);
  std::memcpy(&sent, article.Request().data(), 32);
  EXPECT_EQ(sent.Code, 2);
  model.Back();
  EXPECT_TRUE(model.TitlesInFront);
  model.Back();
  EXPECT_FALSE(model.TitlesInFront);

  // Choosing a category while the article shows brings its (empty) list to the front.
  model.ChooseCategory(1);
  ASSERT_TRUE(queue.RunOne());
  EXPECT_TRUE(model.Titles.empty());
  EXPECT_TRUE(model.TitlesInFront);
  EXPECT_TRUE(messages.empty());
}

TEST(NewsViewerTest, HostileRepliesEndInTheServerErrorMessage) {
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"negative length", peers::LinePeer::FrameWithLength(0xFFFFFFFFu, 10)},
      {"length past the cap", peers::LinePeer::FrameWithLength(0x7FFFFFFFu, 10)},
      {"closed inside the list", peers::LinePeer::FrameWithLength(100, 10).substr(0, 14)},
  };
  for (const auto& c : cases) {
    peers::LinePeer text;
    const std::string reply = c.reply;
    text.SetReply([reply](const std::string&) { return reply; });
    ASSERT_TRUE(text.Start());
    test::PostedJobs queue;
    std::vector<std::string> messages;
    TNewsViewerModel model({"127.0.0.1", text.Port(), 1, {}}, queue.Poster());
    model.Message = [&](const std::string& m) { messages.push_back(m); };
    model.Categories = {"期货"};
    model.Titles = {"001旧标题"};
    model.ChooseCategory(0);
    ASSERT_TRUE(queue.RunOne()) << c.what;
    EXPECT_EQ(messages, std::vector<std::string>{kNewsServerError}) << c.what;
    EXPECT_EQ(model.Titles, std::vector<std::string>{"001旧标题"}) << c.what;
  }
}

TEST(FavouritesTest, NumbersNameFilesInTheFolderOnly) {
  test::TempFolder folder;
  TFavourites favourites(folder.Path());
  EXPECT_FALSE(favourites.Load());
  EXPECT_EQ(favourites.Add("001 铜价上涨", "全文一"), 0);
  EXPECT_EQ(favourites.Add("002 金价回落", "全文二"), 1);
  ASSERT_TRUE(favourites.Load());
  EXPECT_EQ(favourites.Lines, (std::vector<std::string>{"000   铜价上涨", "001   金价回落"}));
  EXPECT_EQ(favourites.Article(1), "全文二");

  // Lines that do not begin with a three-digit number open nothing.
  folder.Write("../x.txt", "outside");
  favourites.Lines = {"1000   four digits", "..   up", "12   short", "0a1   letter"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(favourites.Article(i), std::nullopt) << favourites.Lines[static_cast<size_t>(i)];

  // Deleting every entry leaves an empty index and the article files.
  ASSERT_TRUE(favourites.Load());
  ASSERT_TRUE(favourites.DeleteAll());
  ASSERT_TRUE(favourites.Load());
  EXPECT_TRUE(favourites.Lines.empty());
  EXPECT_TRUE(std::filesystem::exists(favourites.ArticleFile(0)));

  // A new number is neither listed nor on disk: 000 and 001 keep their files.
  folder.Write("收藏夹/dir.txt", "005   a\r\n002   b\r\n");
  EXPECT_EQ(favourites.Add("x", "y"), 3);
  // Numbers run to 999 and no further.
  std::string full;
  for (int i = 0; i <= kMaxFavouriteNumber; ++i) full += (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + "   t\r\n";
  folder.Write("收藏夹/dir.txt", full);
  EXPECT_EQ(favourites.Add("x", "y"), std::nullopt);
}

// The index lost or cut short while the article files stay: a new favourite takes the first
// number no one uses and never replaces another's article; a title on several lines is kept
// on one line of the index; a missing folder is made.
TEST(FavouritesTest, ANewFavouriteNeverOverwritesAnArticleTheIndexLost) {
  struct TCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // below 收藏夹/
    int expected;
  };
  const std::vector<TCase> cases = {
      {"no folder", {}, 0},
      {"index missing, 000 there", {{"000.txt", "甲"}}, 1},
      {"index cut short", {{"dir.txt", "000   甲\r\n"}, {"000.txt", "甲"}, {"001.txt", "乙"}, {"002.txt", "丙"}}, 3},
      {"a gap is reused", {{"dir.txt", "000   甲\r\n002   丙\r\n"}, {"000.txt", "甲"}, {"002.txt", "丙"}}, 1},
  };
  for (const TCase& c : cases) {
    test::TempFolder folder;
    for (const auto& [name, text] : c.files) folder.Write("收藏夹/" + name, platform::Utf8ToGbk(text));
    TFavourites favourites(folder.Path());
    EXPECT_EQ(favourites.AddTitled("铜价\r\n上涨\n", "全文"), c.expected) << c.what;
    for (const auto& [name, text] : c.files) {
      if (name == "dir.txt") continue;
      EXPECT_EQ(platform::ReadWholeFile(folder.Path() / "收藏夹" / name), platform::Utf8ToGbk(text)) << c.what << " " << name;
    }
    ASSERT_TRUE(favourites.Load()) << c.what;
    ASSERT_FALSE(favourites.Lines.empty()) << c.what;
    char expected[8];
    std::snprintf(expected, sizeof expected, "%03d", c.expected);
    EXPECT_EQ(favourites.Lines.back(), std::string(expected) + "   铜价 上涨") << c.what;
    EXPECT_EQ(favourites.Article(static_cast<int>(favourites.Lines.size()) - 1), "全文") << c.what;
  }
}

// An index of long lines that the program did not write itself is read whole; one that is
// there but cannot be read whole is never replaced, by an add or a delete, and an add
// writes no article either.
TEST(FavouritesTest, AnIndexNotReadWholeIsKeptAsItIs) {
  test::TempFolder folder;
  // 1,000 lines of 1.2 KB each, 1.2 MB in all.
  std::string index;
  for (int i = 0; i < 1000; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    index += std::string(number) + "   " + std::string(1200, 'a') + "\r\n";
    if (i != 999) folder.Write("收藏夹/" + std::string(number) + ".txt", "t");
  }
  const auto file = folder.Write("收藏夹/dir.txt", index);
  TFavourites favourites(folder.Path());
  EXPECT_EQ(favourites.AddTitled("新", "全文"), std::nullopt);  // 999 is listed: full
  ASSERT_TRUE(favourites.Load());
  EXPECT_EQ(favourites.Lines.size(), 1000u);
  EXPECT_FALSE(favourites.IndexRefused());
  favourites.Lines.pop_back();
  ASSERT_TRUE(favourites.DeleteLine(0));
  ASSERT_TRUE(favourites.Load());
  EXPECT_EQ(favourites.Lines.size(), 998u);
  EXPECT_EQ(favourites.AddTitled("新", "全文"), 999);  // 000 is unlisted but on disk

  // Past what a reader takes: sparse, so the test writes nothing.
  const std::string before = *platform::ReadWholeFile(file);
  std::filesystem::resize_file(file, 64u << 20);
  const auto size = std::filesystem::file_size(file);
  std::filesystem::remove(favourites.ArticleFile(0));
  EXPECT_FALSE(favourites.Load());
  EXPECT_TRUE(favourites.IndexRefused());
  EXPECT_EQ(favourites.AddTitled("新", "全文"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(favourites.ArticleFile(0)));
  EXPECT_FALSE(favourites.DeleteLine(0) || favourites.DeleteAll());
  favourites.Lines = {"000   x"};
  EXPECT_FALSE(favourites.DeleteLine(0));
  EXPECT_EQ(std::filesystem::file_size(file), size);
  // Made readable again, it is the same index.
  std::filesystem::resize_file(file, before.size());
  ASSERT_TRUE(favourites.Load());
  EXPECT_EQ(favourites.Lines.size(), 999u);
}

// An index that other hands or code pages wrote: an add or a delete keeps every line it
// does not change byte for byte (bytes GBK does not know, LF alone, no last line break),
// and a delete of one of two lines that read alike takes that line's bytes.
TEST(FavouritesTest, AnAddOrADeleteKeepsTheOtherLinesByteForByte) {
  const std::string lines[] = {
      Gbk("000   铜价上涨") + "\r\n",
      "001   \xFF\xFE\x7F\r\n",          // no GBK character at all
      "002   " + Gbk("坏") + "\x81\r\n",  // a lead byte without its second byte
      "003   lf only\n",
      "004   a\xFF\r\n",
      "004   a\x81\r\n",                  // reads as the line before
      "005   " + Gbk("末行"),               // no line break
  };
  std::string index;
  for (const std::string& line : lines) index += line;
  test::TempFolder folder;
  const auto file = folder.Write("收藏夹/dir.txt", index);
  TFavourites favourites(folder.Path());
  ASSERT_TRUE(favourites.Load());
  ASSERT_EQ(favourites.Lines.size(), 7u);
  EXPECT_EQ(favourites.Lines[4], favourites.Lines[5]);

  ASSERT_EQ(favourites.AddTitled("新闻", "全文"), 6);
  EXPECT_EQ(platform::ReadWholeFile(file), index + "\r\n" + Gbk("006   新闻") + "\r\n");

  ASSERT_TRUE(favourites.DeleteLine(5));
  EXPECT_EQ(platform::ReadWholeFile(file),
            lines[0] + lines[1] + lines[2] + lines[3] + lines[4] + lines[6] + "\r\n" + Gbk("006   新闻") + "\r\n");
  // The window deletes from the lines it shows, which it read anew.
  ASSERT_TRUE(favourites.Load());
  ASSERT_TRUE(favourites.DeleteLine(0));
  ASSERT_TRUE(favourites.DeleteLine(5));
  EXPECT_EQ(platform::ReadWholeFile(file), lines[1] + lines[2] + lines[3] + lines[4] + lines[6] + "\r\n");
}

}  // namespace
}  // namespace qerno::info
