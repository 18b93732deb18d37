// The notice windows: links open only when allowed and only as web pages; Esc or the
// button closes the notice.
#include "info/ui/notice_windows.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "platform/text_runs.h"
#include "support/screenshot.h"
#include "support/word_runs.h"
#include "ui_frm_notify.h"
#include "ui_frm_web_dialog.h"

namespace qerno::info {
namespace {

TEST(NoticeWindowsTest, LinksOpenOnlyWhenAllowedAndOnlyAsWebPages) {
  TfrmNotify notice;
  std::vector<QString> opened;
  notice.OpenLink = [&](const QUrl& url) { opened.push_back(url.toString()); };
  notice.Fill("登录通知", "今日维护，详见 http://www.example.com/notice", true);
  EXPECT_EQ(notice.windowTitle(), "登录通知");
  notice.LinkClicked(QUrl("http://www.example.com/notice"));
  notice.LinkClicked(QUrl("file:///usr/bin/xterm"));
  notice.LinkClicked(QUrl("smb://host/share/x"));
  EXPECT_EQ(opened, std::vector<QString>{"http://www.example.com/notice"});
  notice.Fill("登录通知", "http://www.example.com/notice", false);
  notice.LinkClicked(QUrl("http://www.example.com/notice"));
  EXPECT_EQ(opened.size(), 1u);

  notice.show();
  EXPECT_TRUE(test::SaveScreenshot(notice, "frm_notify"));
  QTest::keyClick(notice.Form().RxRichEdit1, Qt::Key_Escape);
  EXPECT_FALSE(notice.isVisible());

  // Where no window manager gives it a title bar, its own button closes it.
  notice.show();
  ASSERT_TRUE(notice.isVisible());
  EXPECT_EQ(notice.Form().Button1->text(), "确定");
  QTest::mouseClick(notice.Form().Button1, Qt::LeftButton);
  EXPECT_FALSE(notice.isVisible());
}

// A quote site's login notice of Greek and Cyrillic letters in turn (both are in GBK), no
// blank in it: one word of 65,536 runs held the window 10 s at every login. The same
// letters held together by zero width spaces that take a mark after them (GBK is read as
// GB18030, which has every character), and a word of 64,000 letters, alike. Each shows in
// words of few runs and characters, its link and its first line as they were.
TEST(NoticeWindowsTest, ANoticeOfLettersOfTwoScriptsInTurnShowsInWordsOfFewRuns) {
  const std::string head = "今日维护，详见 http://www.example.com/notice\n";
  std::string twoScripts = head;
  for (int i = 0; i < 32000; ++i) twoScripts += "αб";
  std::string held = head;
  for (int i = 0; i < 250; ++i) {
    held += "\u200B\u0301";
    for (int j = 0; j < 60; ++j) held += "aא";
  }
  const std::string letters = head + std::string(64000, 'W');
  // The text shown, without what the cut puts in (a break may take a zero width space of
  // the text for its first half; the box gives a line separator as a line feed) and the
  // marks a zero width space cannot carry.
  const auto shows = [](QString text) {
    return text.remove(QChar(platform::kBreakSpace)).remove(QChar(platform::kBreakJoiner)).remove(QChar(0x0301)).remove('\n');
  };
  const std::string* texts[] = {&twoScripts, &held, &letters};
  for (const std::string* text : texts) {
    TfrmNotify notice;
    notice.Fill("登录通知", *text, true);
    const QString shown = notice.Form().RxRichEdit1->toPlainText();
    EXPECT_LE(test::MostRunsInAWord(shown), static_cast<qsizetype>(platform::kMaxRunsAWord));
    EXPECT_LE(test::LongestWord(shown), static_cast<qsizetype>(platform::kMaxWordLength));
    EXPECT_LE(fuzz::MostInAWord(*notice.Form().RxRichEdit1->document()).lineChars, platform::kMaxLineChars);
    EXPECT_EQ(shows(shown), shows(QString::fromStdString(*text)));
    EXPECT_TRUE(notice.Form().RxRichEdit1->toHtml().contains("href=\"http://www.example.com/notice\""));
    if (text == &twoScripts) {
      notice.show();
      EXPECT_TRUE(test::SaveScreenshot(notice, "frm_notify_two_scripts"));
    }
  }
}

// A login notice of "W" and then 32,000 times a character of no width and a mark opened
// 3.8 s after the login, Qt laying out one line of 64,001 characters. Whatever carries the
// marks, the notice's lines hold few characters, the marks go, and its link stays.
TEST(NoticeWindowsTest, ANoticeOfCharactersOfNoWidthShowsInShortLines) {
  const std::string head = "今日维护，详见 http://www.example.com/notice\n";
  for (const char* carrier : {"\u200B", "\u200C", "\u2060"}) {
    SCOPED_TRACE(carrier);
    std::string text = head + "W";
    for (int i = 0; i < 32000; ++i) text += std::string(carrier) + "\u0301";
    TfrmNotify notice;
    notice.Fill("登录通知", text, true);
    const fuzz::TWordCost cost = fuzz::MostInAWord(*notice.Form().RxRichEdit1->document());
    EXPECT_LE(cost.lineChars, platform::kMaxLineChars);
    EXPECT_LE(cost.zeroWidth, platform::kMaxZeroWidthRun + 2);
    EXPECT_FALSE(cost.markOnNoWidth);
    EXPECT_TRUE(fuzz::WordsWithinBounds(cost));
    EXPECT_TRUE(notice.Form().RxRichEdit1->toPlainText().startsWith("今日维护，详见 http://www.example.com/notice\nW"));
    EXPECT_TRUE(notice.Form().RxRichEdit1->toHtml().contains("href=\"http://www.example.com/notice\""));
  }
}

TEST(NoticeWindowsTest, TheWebDialogOffersWebAddressesOnly) {
  TfrmWebDialog dialog;
  dialog.Navigate("http://www.example.com/a");
  EXPECT_TRUE(dialog.Form().WebBrowser1->toHtml().contains("href=\"http://www.example.com/a\""));
  dialog.Navigate("file://host/x?Http://");
  EXPECT_FALSE(dialog.Form().WebBrowser1->toHtml().contains("href"));
}

}  // namespace
}  // namespace qerno::info
