/*
 * Drives the about box, the exit question and the date pickers as real widgets and checks what
 * they show, answer and refuse. The exit dialog's tests point the program folder at a temporary
 * one, write CloseHtml.Html there and call Prepare again after a change, since that call takes up
 * the file and settles whether the browser part is shown. Addresses, pages and dates are tried on
 * both sides of what is accepted. The date test holds the server clock at a fixed moment and gives
 * it back when it ends.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "mainwin/dialogs/date_pickers.h"
#include "mainwin/dialogs/form_close_cap.h"
#include "mainwin/dialogs/frm_about.h"
#include "platform/app_paths.h"
#include "platform/date_time.h"
#include "quotechannel/store/trading_day.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "ui_form_close_cap.h"
#include "ui_form_rect_sel.h"
#include "ui_frm_about.h"
#include "ui_frm_select_date.h"

namespace qerno::mainwin {
namespace {

TEST(AboutBoxTest, ShowsTheCreditsOnTheTickerAndOpensOnlyWebAddresses) {
  TfrmAbout about(false);
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8(kAboutCaption));
  ASSERT_EQ(AboutCreditLines().size(), 24u);
  EXPECT_TRUE(about.CreditText().startsWith("Qerno行情分析系统真诚为大家提供：\n\n"));
  EXPECT_TRUE(about.CreditText().endsWith("感谢阁下使用本公司软件！"));
  about.show();
  EXPECT_TRUE(about.Scrolling());
  test::SaveScreenshot(about, "frm_about");

  std::vector<QUrl> opened;
  // What the label opens goes through this hook, so the address lands in the list and can be
  // compared.
  about.OpenUrl = [&](const QUrl& url) { opened.push_back(url); };
  about.Label_CapMouseMove();
  EXPECT_NE(about.Form().Label_Cap->styleSheet().indexOf("red"), -1);
  about.Image_AboutMouseMove();
  EXPECT_TRUE(about.Form().Label_Cap->styleSheet().isEmpty());
  // Pressing shrinks the font to 9 points and releasing brings back 10. The whole click must open
  // one address, not one for the press and another for the release.
  about.Label_CapMouseDown();
  EXPECT_EQ(about.Form().Label_Cap->font().pointSize(), 9);
  about.Label_CapMouseUp();
  EXPECT_EQ(about.Form().Label_Cap->font().pointSize(), 10);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://www.qerno.example"));

  // A contact line whose "address" is not a web address opens nothing.
  struct Case {
    const char* text;
    bool opens;
  };
  const Case cases[] = {{"网址：Http://www.qerno.example/a", true},
                        {"网址：httpx://evil", false},
                        {"网址：http:///nohost", false},
                        {"电话：400-000-0000", false},
                        {"网址：https://a.example/ b c", false}};
  for (const Case& c : cases) EXPECT_EQ(ContactAddress(QString::fromUtf8(c.text)).has_value(), c.opens) << c.text;

  about.hide();
  EXPECT_FALSE(about.Scrolling());
}

// The folder is a member, and the test framework builds a new fixture for each test, so a
// CloseHtml.Html written by one test is gone for the next.
class CloseCapTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetExeFolder(folder_.Path()); }
  test::TempFolder folder_;
};

// One dialog serves the four cases with "是" first, so a yes kept from that round would show as a
// wrong answer in the three that follow.
TEST_F(CloseCapTest, OnlyYesAnswersYes) {
  TForm_Close_Cap dialog;
  struct Case {
    const char* what;
    std::function<void()> act;
    bool answer;
  };
  const Case cases[] = {
      {"是", [&] { dialog.Form().Button_Yes->click(); }, true},
      {"否", [&] { dialog.Form().Button_No->click(); }, false},
      {"close box", [&] { dialog.close(); }, false},
      {"Esc", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Queued before the question is asked, because AskToClose returns only with an answer: the
    // action runs from the event loop while the dialog waits. Queued afterwards, it would come too
    // late and the test would hang.
    QTimer::singleShot(0, &dialog, c.act);
    EXPECT_EQ(dialog.AskToClose("确定要退出Qerno分析系统吗？"), c.answer);
    EXPECT_EQ(dialog.Form().Label_Show->text(), "确定要退出Qerno分析系统吗？");
  }
}

TEST_F(CloseCapTest, APageOfAHundredCharactersIsShownAShorterTextIsAnAddress) {
  TForm_Close_Cap dialog;
  // No file: the browser part goes, once.
  const int fullHeight = dialog.height();
  dialog.Prepare("q");
  EXPECT_TRUE(dialog.Form().Panel2->isHidden());
  EXPECT_EQ(dialog.height(), fullHeight - 106);
  // The part is already hidden here, so the height must not lose another 106; a cut on every call
  // would shrink the dialog a little more at each question.
  dialog.Prepare("q");
  EXPECT_EQ(dialog.height(), fullHeight - 106);

  // 99 characters: an address, the browser part stays as it is (hidden here).
  const std::string address = "https://www.qerno.example/" + std::string(99 - 26, 'a');
  // The prefix has 26 characters and 73 letters are added, which makes 99, one below a page.
  folder_.Write("CloseHtml.Html", address);
  EXPECT_EQ(ReadCloseHtml(folder_.Path() / "CloseHtml.Html").kind, TCloseHtmlKind::kAddress);
  dialog.Prepare("q");
  EXPECT_TRUE(dialog.Form().Panel2->isHidden());
  EXPECT_NE(dialog.Form().WebBrowser_Close->toHtml().indexOf("https://www.qerno.example/"), -1);

  // Short enough to be taken for an address, but its scheme is not a web one, so the address comes
  // back invalid.
  folder_.Write("CloseHtml.Html", "javascript:alert(1)");
  EXPECT_FALSE(ReadCloseHtml(folder_.Path() / "CloseHtml.Html").address.isValid());

  // 100 characters: a page, shown.
  const std::string page = "<html><body><h3>再见</h3><p>" + std::string(100, 'x') + "</p></body></html>";
  folder_.Write("CloseHtml.Html", page);
  EXPECT_EQ(ReadCloseHtml(folder_.Path() / "CloseHtml.Html").kind, TCloseHtmlKind::kPage);
  // Panel2 has been hidden since the first Prepare; a page has to bring it back.
  dialog.Prepare("确定要退出Qerno分析系统吗？");
  EXPECT_FALSE(dialog.Form().Panel2->isHidden());
  EXPECT_NE(dialog.Form().WebBrowser_Close->toPlainText().indexOf("再见"), -1);
  dialog.resize(406, 200);
  dialog.show();
  test::SaveScreenshot(dialog, "form_close_cap");
}

// The exit page is the program folder's: a picture it names elsewhere is never read.
TEST_F(CloseCapTest, ThePageShowsPicturesOfTheProgramFolderOnly) {
  // The same picture lies in both folders, so only the place it is read from can make the results
  // differ.
  test::TempFolder elsewhere;
  QImage picture(300, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder_.Path() / "pic.png").string()), "PNG"));
  ASSERT_TRUE(picture.save(QString::fromStdString((elsewhere.Path() / "pic.png").string()), "PNG"));
  TForm_Close_Cap dialog;
  for (const auto& [src, shown] : {std::pair<std::string, bool>{"pic.png", true},
                                   {"file://" + (elsewhere.Path() / "pic.png").string(), false},
                                   {(elsewhere.Path() / "pic.png").string(), false}}) {
    SCOPED_TRACE(src);
    // The comment of 100 dashes makes the file long enough for a page yet shows nothing, so the
    // width measured below comes from the picture alone.
    folder_.Write("CloseHtml.Html",
                  "<html><!-- " + std::string(100, '-') + " --><body><img src=\"" + src + "\"></body></html>");
    dialog.Prepare("q");
    QTextDocument* page = dialog.Form().WebBrowser_Close->document();
    // At 1200 the picture of 300 fits on one line. The ideal width reaches 300 only if the picture
    // was really loaded; a refused one leaves the line narrower.
    page->setTextWidth(1200);
    EXPECT_EQ(page->idealWidth() >= 300, shown);
  }
}

// An exit page whose layout would overflow the stack (tables nested thousands deep) is
// refused whole, and the question, which names the system as the settings file does,
// shows as it stands: the dialog still asks.
TEST_F(CloseCapTest, AHostilePageOrQuestionLeavesTheQuestionAsked) {
  std::string page;
  // 15 characters 3000 times, none of the tables closed. The word after them would appear in the
  // browser's text if the page were taken even in part.
  for (int i = 0; i < 3000; ++i) page += "<table><tr><td>";
  folder_.Write("CloseHtml.Html", page + "再见");
  TForm_Close_Cap dialog;
  const std::string question = "确定要退出<img src=\"missing.png\">分析系统吗？";
  dialog.Prepare(question);
  dialog.resize(406, 200);
  dialog.show();
  EXPECT_TRUE(dialog.Form().WebBrowser_Close->toPlainText().isEmpty());
  // With QLabel's automatic format the img tag in the question would be read as markup; plain text
  // shows it letter by letter.
  EXPECT_EQ(dialog.Form().Label_Show->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog.Form().Label_Show->text().toStdString(), question);
  test::SaveScreenshot(dialog, "form_close_cap_hostile");
}

TEST(DatePickersTest, OfferOnlyDaysTheHistoryCanName) {
  // Today as the market has it: a Saturday's is Friday's, whatever the PC's calendar says.
  ASSERT_TRUE(channel::SetServerClock(platform::EncodeDateTime(2026, 12, 19, 10, 0, 0, 0)));
  // A failed ASSERT leaves the test at once, so the clock is reset by a destructor; otherwise
  // later tests would run on this Saturday.
  struct ClockBack {
    ~ClockBack() { channel::ResetServerClock(); }
  } clockBack;
  TfrmSelectDate pick;
  pick.show();
  EXPECT_EQ(pick.SelectedDate(), QDate(2026, 12, 18));
  pick.Form().MonthCalendar1->setSelectedDate(QDate(1979, 12, 31));  // held to the first chart date
  EXPECT_EQ(pick.SelectedDate(), kFirstChartDate);
  pick.Form().MonthCalendar1->setSelectedDate(QDate::currentDate());
  test::SaveScreenshot(pick, "frm_select_date");

  struct Case {
    QDate start, end;
    bool ok;
  };
  // A span of a single day passes. Refused are a reversed span, an unset QDate, a start before the
  // first chart date and an end in 2108.
  const Case cases[] = {{QDate(2008, 10, 1), QDate(2008, 10, 29), true},
                        {QDate(2008, 10, 29), QDate(2008, 10, 29), true},
                        {QDate(2008, 10, 29), QDate(2008, 10, 1), false},
                        {QDate(), QDate(2008, 10, 1), false},
                        {QDate(1979, 12, 31), QDate(2008, 10, 1), false},
                        {QDate(2008, 1, 1), QDate(2108, 1, 1), false}};
  for (const Case& c : cases) EXPECT_EQ(IsChartDateSpan(c.start, c.end), c.ok) << c.start.toString().toStdString();

  TForm_RectSel span;
  span.Form().DateTimePicker1->setDate(QDate(2008, 10, 29));
  span.Form().DateTimePicker2->setDate(QDate(2008, 10, 1));
  EXPECT_FALSE(span.Dates());
  EXPECT_FALSE(span.Form().Button1->isEnabled());
  // Moving the end past the start is enough to enable the button again: its state follows the
  // pickers without a further call.
  span.Form().DateTimePicker2->setDate(QDate(2008, 11, 3));
  ASSERT_TRUE(span.Dates());
  EXPECT_EQ(span.Dates()->second, QDate(2008, 11, 3));
  EXPECT_TRUE(span.Form().Button1->isEnabled());
  span.show();
  test::SaveScreenshot(span, "form_rect_sel");
}

}  // namespace
}  // namespace qerno::mainwin
