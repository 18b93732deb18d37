/*
 * Feeds hand-built TCP replies to the dispatcher and checks what each kind leaves behind: quote
 * table entries, files in the test folder, commands in sink and calls recorded in info. The entry
 * points give different results for the same kind of reply: HandleReply takes a reply as it
 * arrives, RequestFinished adds the final status, and HandleDataReply and DispatchTcpReply do only
 * part of the work. Tests set shared state such as NewMode, CodeCount, SessionId or
 * CurrentSiteName before a reply, because the outcome depends on it. The notice and web address
 * functions are called directly with tables of texts.
 */
#include "quotechannel/protocol/replies_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/text_codec.h"
#include "quotechannel/store/sel_files.h"
#include "reply_fixture.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// The code goes into the request, not the data. It matters only for kinds that use it, such as
// news text, where it becomes the file name; other tests leave it at 0.
TTcpReply Reply(int16_t type, std::string data, int32_t code = 0) {
  TTcpReply reply;
  reply.Request = MakeTcpRequest(type, code);
  reply.Data = std::move(data);
  return reply;
}

class RepliesSystemTest : public ReplyFixture {};

TEST_F(RepliesSystemTest, QuoteListKeepsWholeRecordsOfTableCodes) {
  NewMode = true;
  // Code 10001 stands before 10000 on purpose: since 10000 must still be stored, a record outside
  // the table is skipped and does not end the list. The last record is cut to 50 bytes, so code 4
  // must stay at zero.
  const std::string data = QuoteRecordBytes(3, 1234) + QuoteRecordBytes(10001, 5) +
                           QuoteRecordBytes(10000, 77) + QuoteRecordBytes(4, 9).substr(0, 50);
  dispatcher.HandleReply(Reply(ccQuoteListRequest, data));
  EXPECT_EQ(QuoteBytesOf(3), QuoteRecordBytes(3, 1234));
  EXPECT_EQ(QuoteBytesOf(10000), QuoteRecordBytes(10000, 77));
  EXPECT_EQ(int32_t(QuoteTable[4].Last), 0);  // the partial tail
  EXPECT_EQ(sink.CountPage(kPageRepaint), 1);

  // An empty list stores nothing and still repaints.
  QuoteTable.fill(TQuoteRecord{});
  dispatcher.HandleReply(Reply(ccQuoteListRequest, ""));
  EXPECT_EQ(int32_t(QuoteTable[3].Last), 0);
  EXPECT_EQ(sink.CountPage(kPageRepaint), 2);

  // Without NewMode, and on the adapter path, a quote list is not a reply of this kind.
  NewMode = false;
  dispatcher.HandleReply(Reply(ccQuoteListRequest, QuoteRecordBytes(3, 1)));
  // NewMode is on again, so the adapter path alone must explain why the next record is ignored.
  // Both attempts carry the value 1 for code 3, which would show up in the zero check below.
  NewMode = true;
  dispatcher.HandleDataReply(MakeTcpRequest(ccQuoteListRequest), QuoteRecordBytes(3, 1));
  EXPECT_EQ(int32_t(QuoteTable[3].Last), 0);
  EXPECT_EQ(sink.CountPage(kPageRepaint), 2);
}

// Values are 4 bytes each and go to codes 0, 1, 2 and so on, until either the loaded codes or the
// whole values run out. With 5 codes and 11 bytes, two values fit, so codes 0 and 1 get 11 and 22,
// and the 3 bytes left over are dropped.
TEST_F(RepliesSystemTest, PreviousSettlementsFillLoadedCodesWhileBytesRemain) {
  struct Case {
    int codeCount;
    std::vector<int32_t> values;
    size_t extraBytes;
    int expectSet;
  };
  const Case cases[] = {
      {3, {11, 22, 33, 44, 55}, 0, 3},  // more values than codes
      {5, {11, 22}, 3, 2},              // fewer values, a partial one dropped
      {-7, {11}, 0, 0},                 // a bad code count indexes nothing
      {20000, {11, 22}, 0, 2},
  };
  for (const auto& c : cases) {
    // Cleared for each case, since values left by the case before would hide a code that was not
    // written.
    QuoteTable.fill(TQuoteRecord{});
    CodeCount = c.codeCount;
    std::string data(c.values.size() * 4, '\0');
    std::memcpy(data.data(), c.values.data(), data.size());
    // The filler is not zero, so a partial value stored by mistake would differ from the expected
    // 0.
    data.append(c.extraBytes, '\x7F');
    dispatcher.HandleReply(Reply(ccPrevSettlements, data));
    for (int code = 0; code < 6; ++code) {
      // Values are indexed only below expectSet, which is never above the number of values in a
      // case, so the loop over six codes stays inside the vector.
      const int32_t want = code < c.expectSet ? c.values[static_cast<size_t>(code)] : 0;
      EXPECT_EQ(int32_t(QuoteTable[static_cast<size_t>(code)].PrevSettle), want) << c.codeCount << " code " << code;
    }
  }
}

class RankingListTest : public RepliesSystemTest {
 protected:
  // Reads the layout back from disk, so the tests see what was saved and not a copy in memory.
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  TQuoteTableLayout StoredLayout() {
    TQuoteTableLayout layout{};
    EXPECT_TRUE(LoadSelFile(kRankingListFile, layout));
    return layout;
  }
};

TEST_F(RankingListTest, RowsFollowTheReplyOrderAndTheLaterRowWins) {
  SessionId = 1;  // subscriptions need a session
  TQuoteTableLayout layout{};
  layout.ColumnOfField[5] = 3;
  layout.RowOfCode[7] = 1;  // an old ranking entry
  layout.ColumnWidth[2] = 80;
  ASSERT_TRUE(SaveSelFile(kRankingListFile, layout));

  // Rows count from 1 in reply order. Code 20 takes row 1, code 5 row 2, then code 20 moves to row
  // 3 and code 10000 takes row 4, so row 1 ends up with no code. Code 10001 lies outside the
  // table, and the four last bytes are no whole record.
  const std::string data = QuoteRecordBytes(20, 100) + QuoteRecordBytes(5, 200) + QuoteRecordBytes(20, 300) +
                           QuoteRecordBytes(10000, 400) + QuoteRecordBytes(10001, 500) + "tail";
  dispatcher.HandleReply(Reply(ccRankingList, data));

  const TQuoteTableLayout stored = StoredLayout();
  EXPECT_EQ(stored.RowOfCode[5], 2);
  EXPECT_EQ(stored.RowOfCode[20], 3);
  EXPECT_EQ(stored.RowOfCode[10000], 4);
  // The reply replaces the whole ranking: codes it does not name get -1, the mark for no row.
  // Columns and widths come from the stored file and must survive.
  EXPECT_EQ(stored.RowOfCode[7], -1);
  EXPECT_EQ(stored.RowOfCode[0], -1);
  EXPECT_EQ(stored.ColumnOfField[5], 3);
  EXPECT_EQ(stored.ColumnWidth[2], 80);
  EXPECT_EQ(int32_t(QuoteTable[20].Last), 300);
  EXPECT_EQ(int32_t(QuoteTable[10000].Last), 400);
  EXPECT_TRUE(IsSubscribed(5));
  EXPECT_TRUE(IsSubscribed(20));
  EXPECT_EQ(sink.mainCommands, (std::vector<std::pair<int, intptr_t>>{{mcShowRanking, 0}}));
}

// The list is written over the start of the file: bytes stored after the layout stay.
TEST_F(RankingListTest, BytesAfterTheLayoutAreKept) {
  TQuoteTableLayout layout{};
  layout.ColumnWidth[2] = 80;
  std::string tail;
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a tail that was cut
  // or shifted by a few bytes would fail the comparison.
  for (int i = 0; i < 3000; ++i) tail.push_back(static_cast<char>(i * 7 + 1));
  folder.Write("cfg/商品排名.Sel",
               std::string(reinterpret_cast<const char*>(&layout), sizeof layout) + tail);

  dispatcher.HandleReply(Reply(ccRankingList, QuoteRecordBytes(8, 1)));
  const std::string stored = folder.Read("cfg/商品排名.Sel");
  ASSERT_EQ(stored.size(), kLayoutSize + tail.size());
  EXPECT_EQ(stored.substr(kLayoutSize), tail);
  EXPECT_EQ(StoredLayout().RowOfCode[8], 1);
  EXPECT_EQ(StoredLayout().ColumnWidth[2], 80);
}

// The layout file is a precondition for the whole reply. Without it no quote is stored, no code is
// subscribed, no command is sent, and the cfg folder is not created either.
TEST_F(RankingListTest, WithoutTheFileNothingChanges) {
  dispatcher.HandleReply(Reply(ccRankingList, QuoteRecordBytes(20, 100)));
  EXPECT_EQ(int32_t(QuoteTable[20].Last), 0);
  EXPECT_FALSE(IsSubscribed(20));
  EXPECT_TRUE(sink.mainCommands.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "cfg"));

  // A file too short for either form is not read past its end, nor rewritten.
  folder.Write("cfg/商品排名.Sel", std::string(1000, '\x01'));
  dispatcher.HandleReply(Reply(ccRankingList, QuoteRecordBytes(20, 100)));
  EXPECT_EQ(int32_t(QuoteTable[20].Last), 0);
  EXPECT_EQ(folder.Read("cfg/商品排名.Sel"), std::string(1000, '\x01'));
}

// Builds a file of the older, smaller form by hand, with 4-byte entries at the old offsets: field
// 2's column at byte 8, and code 30's row 120 bytes into the rows. Column and width must reach the
// new form at the same indexes, while the old row gives way to the new list.
TEST_F(RankingListTest, AnOlderFileIsWidenedFirst) {
  std::string old(kOldLayoutSize, '\0');
  const int32_t column = 9, width = 66, row = 4;
  std::memcpy(old.data() + 4 * 2, &column, 4);                        // field 2's column
  std::memcpy(old.data() + kOldLayoutRowsOffset + 4 * 30, &row, 4);  // code 30's row
  std::memcpy(old.data() + kOldLayoutWidthsOffset + 4 * 1, &width, 4);
  folder.Write("cfg/商品排名.Sel", old);

  dispatcher.HandleReply(Reply(ccRankingList, QuoteRecordBytes(8, 1)));
  // The size is checked before StoredLayout loads the file, so it is the size that handling the
  // reply left behind.
  EXPECT_EQ(std::filesystem::file_size(folder.Path() / "cfg" / "商品排名.Sel"), kLayoutSize);
  const TQuoteTableLayout stored = StoredLayout();
  EXPECT_EQ(stored.ColumnOfField[2], column);
  EXPECT_EQ(stored.ColumnWidth[1], width);
  EXPECT_EQ(stored.RowOfCode[30], -1);
  EXPECT_EQ(stored.RowOfCode[8], 1);
}

// The directory arrives as GBK and is saved byte for byte, while the lists get converted text. The
// shown list runs in reverse, last line first. A category is the text between the number and the
// colon, or the rest of the line if there is no colon. Repeated, blacklisted and overlong names
// give no category, yet their lines stay in the directory, which keeps all six.
TEST_F(RepliesSystemTest, NewsDirectoryFillsTheListsAndOnceTheCategories) {
  const std::string gbk = platform::Utf8ToGbk(
      "001 交易所公告: 今日正常\r\n002 市场快讯: 行情\r\n003 交易所公告: 重复\r\n004 广告推广: 黑名单\r\n"
      "005 很长很长很长的栏目名称: 太长\r\n006 无冒号栏目\r\n");
  info.blackList = {"广告"};
  TTcpReply reply = Reply(ccNewsMenu, gbk);
  dispatcher.HandleReply(reply);

  EXPECT_EQ(folder.Read("News/Dir.txt"), gbk);
  ASSERT_EQ(info.directory.size(), 6u);
  EXPECT_EQ(info.directory[0], "001 交易所公告: 今日正常");
  ASSERT_EQ(info.fills.size(), 1u);
  EXPECT_EQ(info.fills[0].Lines.front(), "006 无冒号栏目");
  EXPECT_EQ(info.fills[0].Lines.back(), "001 交易所公告: 今日正常");
  EXPECT_TRUE(info.fills[0].SelectFirst);
  EXPECT_EQ(info.categories,
            (std::vector<std::string>{"全部新闻", "交易所公告", "市场快讯", "无冒号栏目", "其它"}));
  EXPECT_EQ(info.categoryLines, info.directory);

  // Categories are filled once, and only for a directory asked for as a whole.
  dispatcher.HandleReply(reply);
  EXPECT_EQ(info.categoryFills, 1);
  // Clearing the flag removes the other reason to skip the fill, so only the range end of 20 can
  // keep the count at 1.
  info.categoriesLoaded = false;
  reply.Request.RangeEnd = 20;
  dispatcher.HandleReply(reply);
  EXPECT_EQ(info.categoryFills, 0 + 1);
}

TEST_F(RepliesSystemTest, CompanyNewsSkipsTheHeaderLine) {
  info.newsMode = 1;
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    bool selectFirst;
  };
  // The first line is a header and is dropped, and the rest is reversed: 001, 002, 003 becomes
  // 003, 002. With nothing left, a placeholder line is shown and no line is selected. The last
  // line counts even without a line break.
  const Case cases[] = {
      {"001 公司\r\n", {kNoCompanyNewsLine}, false},
      {"001 公司\r\n002 甲\r\n003 乙", {"003 乙", "002 甲"}, true},
      {"", {kNoCompanyNewsLine}, false},
  };
  for (const auto& c : cases) {
    info.fills.clear();
    if (c.text.empty()) {
      // An empty directory is no reply: the lists stay as they were.
      dispatcher.HandleReply(Reply(ccNewsMenu, ""));
      EXPECT_TRUE(info.fills.empty());
      // The dispatcher never gets as far as filling here, so the placeholder for an empty
      // directory is checked on the function itself.
      EXPECT_EQ(NewsListFill({}, 1).Lines, c.lines);
      continue;
    }
    dispatcher.HandleReply(Reply(ccNewsMenu, platform::Utf8ToGbk(c.text)));
    ASSERT_EQ(info.fills.size(), 1u);
    EXPECT_EQ(info.fills[0].Lines, c.lines);
    EXPECT_EQ(info.fills[0].SelectFirst, c.selectFirst);
  }
  EXPECT_EQ(info.categoryFills, 0);
}

// The request's code, 4321, names the file and is passed on with the path to show.
TEST_F(RepliesSystemTest, NewsTextIsSavedUnderItsNumberAndShown) {
  dispatcher.HandleReply(Reply(ccNewsText, "text bytes", 4321));
  EXPECT_EQ(folder.Read("news/4321.txt"), "text bytes");
  ASSERT_EQ(info.shownNews.size(), 1u);
  EXPECT_EQ(info.shownNews[0].first, 4321);
  EXPECT_EQ(info.shownNews[0].second, platform::AppPath("news\\4321.txt"));
}

TEST_F(RepliesSystemTest, DownloadIsSavedNeverStartedAndTheUserToldWhere) {
  const std::string setup = "MZ" + std::string(5000, '\x90');
  dispatcher.HandleReply(Reply(ccDownload, setup));  // stored only once the thread ended
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Qnsetup.exe"));

  // Only the final status stores the file. The same data sent through HandleReply just before left
  // nothing on disk.
  dispatcher.RequestFinished(Reply(ccDownload, setup), kRequestOk);
  EXPECT_EQ(folder.Read("Qnsetup.exe"), setup);
  struct stat st{};
  ASSERT_EQ(::stat((folder.Path() / "Qnsetup.exe").c_str(), &st), 0);
  // The mask 0111 covers the execute bits of owner, group and others; none may be set.
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_EQ(info.downloadWindowClosed, 1);
  ASSERT_EQ(info.messages.size(), 1u);
  EXPECT_NE(info.messages[0].second.find((folder.Path() / "Qnsetup.exe").string()), std::string::npos);

  // Removed first, so that a file found after the loop could only come from a failed request. The
  // second status still carries the full data, which must not be saved either. Each failure closes
  // the window too, taking the count from 1 to 3.
  std::filesystem::remove(folder.Path() / "Qnsetup.exe");
  for (int status : {kRequestEmptyReply, kRequestHandlerFailed}) {
    dispatcher.RequestFinished(Reply(ccDownload, status == kRequestEmptyReply ? "" : setup), status);
    EXPECT_EQ(info.messages.back().second, kDownloadFailedText);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Qnsetup.exe"));
  EXPECT_EQ(info.downloadWindowClosed, 3);

  // The adapter path only saves it.
  dispatcher.HandleDataReply(MakeTcpRequest(ccDownload), setup);
  EXPECT_EQ(folder.Read("Qnsetup.exe"), setup);
  EXPECT_EQ(info.downloadWindowClosed, 3);
}

TEST_F(RepliesSystemTest, LoginNoticeIsSavedInTheSiteFolderAndShown) {
  CurrentSiteName = "模拟站点";
  const std::string text = "今日行情正常";
  dispatcher.RequestFinished(Reply(ccLoginNotice, platform::Utf8ToGbk(text)), kRequestOk);
  EXPECT_EQ(folder.Read("模拟站点/登录通知.TXT"), platform::Utf8ToGbk(text));
  ASSERT_EQ(info.notifies.size(), 1u);
  EXPECT_EQ(info.notifies[0].title, kLoginNoticeTitle);
  EXPECT_EQ(info.notifies[0].text, text);
  EXPECT_FALSE(info.notifies[0].linkMode);

  // A login that restores the session fetches the notice again: saved, and told again
  // only when its text changed.
  dispatcher.RequestFinished(Reply(ccLoginNotice, platform::Utf8ToGbk(text)), kRequestOk);
  EXPECT_EQ(info.notifies.size(), 1u);
  EXPECT_TRUE(info.messages.empty());
  // With Info set, a plain notice goes to a message box instead of a notification, so the changed
  // text is looked for in messages.
  settings.Info = true;
  const std::string changed = "今日夜盘暂停";
  dispatcher.RequestFinished(Reply(ccLoginNotice, platform::Utf8ToGbk(changed)), kRequestOk);
  EXPECT_EQ(folder.Read("模拟站点/登录通知.TXT"), platform::Utf8ToGbk(changed));
  ASSERT_EQ(info.messages.size(), 1u);
  EXPECT_EQ(info.messages[0], std::make_pair(std::string(kLoginNoticeTitle), changed));

  // A failed request, or a site name that is not one folder, shows and writes nothing.
  dispatcher.RequestFinished(Reply(ccLoginNotice, ""), kRequestEmptyReply);
  CurrentSiteName = "../escape";
  dispatcher.RequestFinished(Reply(ccLoginNotice, "x"), kRequestOk);
  // The site name would lead one level up, so the folder to look for is beside the test folder,
  // not in it.
  EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "escape"));
  // The count was 1 before these two calls, so one message is added even though no such folder
  // appears.
  EXPECT_EQ(info.messages.size(), 2u);
}

TEST(LoginNoticeDecision, FollowsTheTextsMarks) {
  struct Case {
    std::string text;
    bool infoForm;
    TNoticeAction action;
    std::string url;
  };
  const Case cases[] = {
      {"您的账户还有3天就要过期，请尽快与管理员联系 Http://a.example", false, TNoticeAction::kExpiryBox, ""},
      {"请访问 Http://news.example/a?b=1 查看", false, TNoticeAction::kOpenUrl, "http://news.example/a?b=1"},
      {"Http://x.example/\";rm -rf ~", false, TNoticeAction::kOpenUrl, "http://x.example/"},
      {"see http://lower.example/p", false, TNoticeAction::kNotifyWithLink, "http://lower.example/p"},
      {"SEE HTTP://UPPER.EXAMPLE", true, TNoticeAction::kNotifyWithLink, "http://UPPER.EXAMPLE"},
      {"Http:// alone", false, TNoticeAction::kNotifyWithLink, ""},
      {":hidden notice", false, TNoticeAction::kNone, ""},
      {"", true, TNoticeAction::kNone, ""},
      {"plain", false, TNoticeAction::kNotify, ""},
      {"plain", true, TNoticeAction::kMessageBox, ""},
      {"ftp://not.web", false, TNoticeAction::kNotify, ""},
  };
  for (const auto& c : cases) {
    const TNoticeDecision decision = DecideLoginNotice(c.text, c.infoForm);
    EXPECT_EQ(decision.Action, c.action) << c.text;
    EXPECT_EQ(decision.Url, c.url) << c.text;
    EXPECT_EQ(decision.Text, c.text);
  }
}

TEST(WebAddress, FirstHttpOrHttpsAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"a https://s.example/x b http://t.example", "https://s.example/x"},
      {"HTTPS://S.example<br>", "https://S.example"},
      {"http://", ""},
      {"http:// https://later.example", "https://later.example"},
      {"no address", ""},
      {"x http://a.example\r\nnext", "http://a.example"},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(FindWebAddress(text), url) << text;
}

// The thread path writes the table to two places, copies the server's date into the stored one and
// sends one command. The synchronous path rewrites the file, as the 32 bytes show, but the stored
// date stays 46123 although the server's is now 47000, and no second command follows.
TEST_F(RepliesSystemTest, CodeTableOnTheThreadPathAnnouncesTheChange) {
  ServerInfo.CodeTableDate = 46123.0;
  StoredServerInfo.CodeTableDate = 45000.0;
  const std::string table(64, '\0');
  dispatcher.HandleReply(Reply(ccCodeTable, table));
  EXPECT_EQ(folder.Read("CodeTableEx.dat"), table);
  EXPECT_EQ(folder.Read("TEMP/CodeTableEx.dat"), table);
  EXPECT_EQ(double(StoredServerInfo.CodeTableDate), 46123.0);
  EXPECT_EQ(sink.mainCommands, (std::vector<std::pair<int, intptr_t>>{{mcDataChanged, 0}}));

  // The synchronous path stores it only: the login goes on with its own steps.
  ServerInfo.CodeTableDate = 47000.0;
  dispatcher.DispatchTcpReply(Reply(ccCodeTable, std::string(32, '\0')));
  EXPECT_EQ(folder.Read("CodeTableEx.dat"), std::string(32, '\0'));
  EXPECT_EQ(double(StoredServerInfo.CodeTableDate), 46123.0);
  EXPECT_EQ(sink.mainCommands.size(), 1u);
}

}  // namespace
}  // namespace qerno::channel::test
