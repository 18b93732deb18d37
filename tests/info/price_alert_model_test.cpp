// The price-alert dialog's logic: limits, adding, changing and deleting, records that are
// carried unshown, and the two SMS registrations against loopback peers.
#include "info/price_alert_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>

#include "http_peer.h"
#include "info/sms_alert_requests.h"
#include "line_peer.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "support/market_clock_for_test.h"
#include "support/posted_jobs.h"
#include "support/temp_folder.h"

namespace qerno::info {
namespace {

using mainwin::MakePriceAlert;
using mainwin::TPriceAlertItem;

// Drives the price-alert model as its dialog would: a test fills the model's public boxes, calls
// an action, then looks at the alert list, the rows and what was prompted. The model works on the
// fixture's own alert list, so a test that assigns that list directly must call RefreshAlertList
// before it selects a row. Prompts shows nothing; it records each message as "caption:text" and
// each control that was given the focus. The last tests cover the SMS requests, whose answers
// arrive only when the test runs the posted job.
struct Prompts : TAlertPrompts {
  void Message(const std::string& text, const std::string& caption) override { messages.push_back(caption + ":" + text); }
  void Focus(TAlertControl control) override { focus.push_back(control); }
  std::vector<std::string> messages;
  std::vector<TAlertControl> focus;
};

// The instruments, the clock and the instrument count are global, so SetUp writes them anew for
// each test. Members are constructed before SetUp runs, so the model first meets the instruments
// in a later call such as Show or RefreshAlertList.
class PriceAlertModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    // The alerts' dates are the exchange's: its clock reads this, whatever the PC's zone.
    qerno::test::SetExchangeClockForTest(platform::LocalDateTime{2026, 12, 9, 10, 15, 30, 0, 0});
    channel::ResetTitles();
    savedCount_ = channel::CodeCount;
    channel::CodeCount = 3;
    Define(kCopper, "沪铜1005", "cu1005", 0, 65000);
    Define(kIndex, "股指1012", "IF12", 2, 345650);
    // A code with & and = in it, which would split a query string if it went out unencoded.
    Define(kOdd, "A&tel=1", "A&t=1", 0, 10);
  }
  void TearDown() override {
    // An empty function takes the fixed time away again, so later tests do not inherit it.
    platform::SetClockForTest(std::function<platform::LocalDateTime()>{});
    channel::CodeCount = savedCount_;
  }
  // last is the price without its decimal point: 345650 with 2 decimals reads as 3456.5. Both
  // table entries are cleared first, so nothing from an earlier test shows through.
  static void Define(int code, const std::string& name, const std::string& id, int decimals, int32_t last) {
    channel::CodeTable[code] = {};
    channel::QuoteTable[code] = {};
    platform::StoreFixedField(channel::CodeTable[code].Name, sizeof channel::CodeTable[code].Name, platform::Utf8ToGbk(name));
    platform::StoreFixedField(channel::CodeTable[code].Code, sizeof channel::CodeTable[code].Code, id);
    channel::CodeTable[code].Decimals = static_cast<uint8_t>(decimals);
    channel::QuoteTable[code].Last = last;
    channel::QuoteTable[code].Volume = 100;
  }

  static constexpr int kCopper = 0, kIndex = 1, kOdd = 2;
  test::TempFolder folder_;
  int32_t savedCount_ = 0;
  std::vector<TPriceAlertItem> alerts_;
  Prompts prompts_;
  // Declared after the list and the prompts it is built on, so it is constructed after them and
  // destroyed before them.
  TPriceAlertModel model_{alerts_, prompts_};
};

TEST(AlertLimitTest, OnlyPlainNumbersOtherThanMinusOne) {
  const struct {
    const char* text;
    // nullopt marks text that is refused. The whole text must be a number, so 12abc fails, and
    // 1e999 fails because it overflows a double. Negative limits are allowed, as -2 shows; -1 is
    // the exception.
    std::optional<double> value;
  } cases[] = {
      {"3456.5", 3456.5}, {" 12 ", 12.0}, {"-2", -2.0}, {"1e3", 1000.0}, {"0", 0.0},
      {"-1", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt}, {"12abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAlertLimit(c.text), c.value) << c.text;
  EXPECT_EQ(AlertLimitText(3456.5), "3456.5");
  EXPECT_EQ(AlertLimitText(65000), "65000");
}

TEST_F(PriceAlertModelTest, TheCommonPageAddsRangeAlertsUpperFirst) {
  model_.Show(kCopper);
  EXPECT_EQ(model_.Page, TAlertPage::kCommon);
  EXPECT_EQ(model_.InstrumentCaption, "预警品种：沪铜1005  ");
  model_.UpperText = "66000";
  model_.AddCommon();
  // Only the upper box was filled: the lower one adds no alert and, as the message list below
  // shows, raises no complaint.
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].Direction, 0);
  EXPECT_EQ(alerts_[0].Field, kLastPriceField);

  model_.UpperText = "67000";
  model_.LowerText = "64000";
  model_.AddCommon();
  ASSERT_EQ(alerts_.size(), 3u);
  // Direction 0 is the upper limit and 1 the lower one; with both boxes filled the upper alert is
  // appended first.
  EXPECT_EQ(alerts_[1].Direction, 0);
  EXPECT_EQ(alerts_[2].Direction, 1);
  EXPECT_EQ(model_.Rows.size(), 3u);
  EXPECT_EQ(model_.Rows[2].limit, "64000");

  // A wrong lower limit after a valid upper one: the upper alert stays.
  model_.UpperText = "68000";
  model_.LowerText = "-1";
  model_.AddCommon();
  // The upper alert is added before the lower text is checked, so the count goes from 3 to 4
  // although the call ends in an error.
  EXPECT_EQ(alerts_.size(), 4u);
  EXPECT_EQ(prompts_.messages, std::vector<std::string>{"错误:价格输入错误"});
  EXPECT_EQ(prompts_.focus, std::vector<TAlertControl>{TAlertControl::kLower});
}

TEST_F(PriceAlertModelTest, WithoutAnInstrumentTheCommonPageAddsNothing) {
  // -1 stands for no instrument, and the dialog then opens on the detailed page.
  model_.Show(-1);
  EXPECT_EQ(model_.Page, TAlertPage::kDetailed);
  model_.UpperText = "100";
  // The limit itself is valid, so the missing instrument is the only thing to refuse.
  model_.AddCommon();
  EXPECT_TRUE(alerts_.empty());
  EXPECT_EQ(prompts_.messages, std::vector<std::string>{"价格预警设置:代码输入错误"});
}

TEST_F(PriceAlertModelTest, DetailedAddAndModifyTakeTheBoxesAndRefuseAWrongLimit) {
  model_.Show(kIndex);
  model_.CodeLine = kIndex;
  model_.KindLine = 5;  // field 6
  model_.Direction = 1;
  model_.PriceText = "3400.5";
  model_.AddDetailed();
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].Field, 6);
  EXPECT_EQ(alerts_[0].Direction, 1);

  // Selecting a row takes code, direction and limit but not the kind.
  model_.KindLine = 19;
  model_.SelectRow(0);
  EXPECT_EQ(model_.PriceText, "3400.5");
  EXPECT_EQ(model_.KindLine, 19);
  // The caption names the record's own field, 6, although the kind box stands at 19.
  EXPECT_EQ(model_.SelectionCaption, "选择：股指1012  " + channel::QuoteFieldTitles[6] + "  <=  3400.5");
  const TPriceAlertItem before = alerts_[0];
  model_.PriceText = "nan";
  model_.Modify();
  // A refused limit leaves the whole record as it was; the kind in the box is not taken over
  // either.
  EXPECT_EQ(std::memcmp(&alerts_[0], &before, sizeof before), 0);
  EXPECT_EQ(prompts_.focus.back(), TAlertControl::kPrice);

  model_.SelectRow(0);
  model_.PriceText = "3500";
  model_.Modify();
  EXPECT_EQ(alerts_[0].Field, 20);
  EXPECT_EQ(*mainwin::ExtendedToDouble(alerts_[0].Price), 3500);
}

TEST_F(PriceAlertModelTest, RecordsThatCannotBeShownAreCarriedAndRowsActOnTheirOwnRecord) {
  TPriceAlertItem nan = MakePriceAlert(kCopper, 20, 0, 1);
  nan.Price = {1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
  alerts_ = {MakePriceAlert(10001, 20, 0, 1), MakePriceAlert(kCopper, 0, 0, 1), MakePriceAlert(kCopper, 28, 0, 1),
             nan, MakePriceAlert(kCopper, 20, 7, 60000), MakePriceAlert(kIndex, 20, 0, 3000)};
  // Only the last two of the six records get a row. The others fall out by their instrument index
  // (10001), their field (0 and 28) and their price (not a number), yet they stay in alerts_.
  model_.RefreshAlertList();
  ASSERT_EQ(model_.Rows.size(), 2u);
  EXPECT_EQ(model_.Rows[0].condition, "<=");  // any direction but 0 is "fall"
  model_.SelectRow(0);
  EXPECT_EQ(model_.Direction, 1);
  model_.SelectRow(1);
  // Row 1 belongs to alerts_[5]. Used as an index into the list, the row number would delete
  // alerts_[1], one of the records without a row; that the copper record is now last shows the
  // right one went.
  model_.DeleteSelected();
  ASSERT_EQ(alerts_.size(), 5u);
  EXPECT_EQ(alerts_[4].CodeIndex, kCopper);
  // A refresh (an alert fired meanwhile) drops the selection rather than aim at another record.
  model_.SelectRow(0);
  model_.RefreshAlertList();
  // With no row selected this does nothing, and the count stays at 5.
  model_.DeleteSelected();
  EXPECT_EQ(alerts_.size(), 5u);
}

TEST_F(PriceAlertModelTest, ReferenceValuesOfNoInstrumentAreEmpty) {
  model_.Show(-1);
  model_.CodeLine = -1;
  channel::TColor color = 0;
  EXPECT_EQ(model_.ReferenceText(color), "单击选入->参考:");
  // Without an instrument the labels stand alone, with no value after them, and the clicks below
  // have nothing to put into the price box.
  EXPECT_EQ(model_.LastPriceText(color), "最新价参照：");
  model_.ReferenceClick();
  model_.LastPriceClick();
  EXPECT_EQ(model_.PriceText, "");

  model_.Show(kIndex);
  // With an instrument shown, the click fills both limits of the common page with the last price,
  // 345650 at 2 decimals.
  model_.LastPriceClick();
  EXPECT_EQ(model_.UpperText, "3456.5");
  EXPECT_EQ(model_.LowerText, "3456.5");
}

TEST_F(PriceAlertModelTest, WebRegistrationChecksInOrderAndEncodesTheValues) {
  // The prefix already carries a query, so the values are appended with & and not with a question
  // mark.
  model_.WebPrefix = "http://sms.example/set?key=1";
  model_.WebPhone = "13800138000";  // 11 digits: more than a 32-bit number holds
  model_.WebDate = TodayAlertDate();
  // Phone and date are filled in, but no row is selected yet, and that is what the message names.
  EXPECT_FALSE(model_.WebSmsUrl());
  EXPECT_EQ(prompts_.messages.back(), "提示:定制失败：请先在预警列表中选择一个预警配置");

  alerts_ = {MakePriceAlert(kOdd, 20, 1, 12.5), MakePriceAlert(kCopper, 6, 0, 1)};
  model_.RefreshAlertList();
  model_.SelectRow(0);
  model_.WebDate = TodayAlertDate();
  // The code is percent-encoded, range is the alert's direction, and the chosen day counts to its
  // last second, so today is still a valid end date.
  EXPECT_EQ(model_.WebSmsUrl(), "http://sms.example/set?key=1&code=A%26t%3D1&price=12.5&range=1&end_time=20261209235959"
                                "&tel=13800138000");

  // Digits only, with no blank and no sign of another base, and at most 20 of them: the 21-digit
  // number fails and the 20-digit one passes.
  const struct {
    const char* phone;
    bool ok;
  } phones[] = {{"123&admin=1", false}, {"0x1F", false}, {" 138", false}, {"", false},
                {"123456789012345678901", false}, {"12345678901234567890", true}};
  for (const auto& p : phones) {
    model_.WebPhone = p.phone;
    EXPECT_EQ(model_.WebSmsUrl().has_value(), p.ok) << p.phone;
  }
  // The day before the fixture's clock. The phone left by the loop is its last, valid one, so only
  // the date can fail.
  model_.WebDate = {2026, 12, 8};
  EXPECT_FALSE(model_.WebSmsUrl());
  EXPECT_EQ(prompts_.messages.back(), "提示:定制失败：有效期设置不正确");
  model_.WebDate = TodayAlertDate();
  // Row 1 is an alert on field 6, while web registration takes only the last price, field 20.
  model_.SelectRow(1);
  model_.WebDate = TodayAlertDate();
  EXPECT_FALSE(model_.WebSmsUrl());
  EXPECT_EQ(prompts_.messages.back(), "提示:定制失败：目前只支持最新价短信预警,请选择最新价的预警配置");
  model_.WebPrefix = "file:///etc/passwd?";
  // The field 6 alert is still selected, yet the message is about the address: the prefix is
  // checked before the alert's field.
  EXPECT_FALSE(model_.WebSmsUrl());
  EXPECT_EQ(prompts_.messages.back(), "提示:定制失败：定制模块网页不正确");
}

TEST_F(PriceAlertModelTest, ServerRegistrationLineAndAnswers) {
  alerts_ = {MakePriceAlert(kIndex, 6, 0, 3400.5)};
  model_.RefreshAlertList();
  model_.SelectRow(0);
  model_.Phone6840 = "13800138000";
  // Instrument 1, field 6, direction 0, the limit, the phone, the end date, then the user. The
  // test sets no date; the one sent is the day after the fixture's clock.
  EXPECT_EQ(model_.ServerSmsLine("张三"), "61|SMSAlert|SMSAlert|1|6|0|3400.5|13800138000|20261210|张三|\r\n");
  // A bar would add a field and a line break a second request, so such a name yields no line at
  // all.
  for (const char* user : {"a|b", "a\r\n99|x"}) {
    EXPECT_FALSE(model_.ServerSmsLine(user)) << user;
  }

  // The answer is what stands before the first bar, compared as a whole: 99 succeeds whatever
  // follows the bar, while 990 is not taken for 99.
  const struct {
    const char* reply;
    const char* text;
  } replies[] = {{"99|anything|else", "服务端短信预警添加成功"}, {"-0|", "服务端不支持此功能"},
                 {"-1", "预警信息输入有误"}, {"990|", "返回值不正确"}};
  for (const auto& r : replies) EXPECT_EQ(ServerSmsReplyText(r.reply), r.text) << r.reply;
}

TEST(WebSmsReplyTest, RepliesAsTheUserReadsThem) {
  // A line break after the number does no harm. A number without a text of its own, such as 7, is
  // shown as it came; an empty body, letters or a number too large to hold are all a wrong flag.
  const struct {
    const char* body;
    const char* text;
  } cases[] = {{"0", "定制成功： 设置预警行情信息成功"}, {"0\r\n", "定制成功： 设置预警行情信息成功"},
               {"3", "失败：手机号码有误,本系统目前只支持中国移动和中国联通手机用户"}, {"7", "7"},
               {"abc", "失败：返回标志错误"}, {"99999999999999999999", "失败：返回标志错误"},
               {"", "失败：返回标志错误"}};
  for (const auto& c : cases) EXPECT_EQ(WebSmsReplyText(c.body), c.text) << c.body;
}

TEST(SmsAlertRequestsTest, WebAndServerRequestsAnswerOnThePostersThread) {
  peers::HttpPeer http;
  http.SetPage("0\r\n");
  ASSERT_TRUE(http.Start());
  test::PostedJobs queue;
  TSmsAlertRequests requests(queue.Poster());
  std::vector<TSmsAnswer> answers;
  // Runs inside RunOne on the test thread, so answers needs no lock.
  const auto done = [&](const TSmsAnswer& answer) { answers.push_back(answer); };
  ASSERT_TRUE(requests.StartWeb(http.Url("/set?key=1&code=cu1005"), done));
  EXPECT_TRUE(requests.Busy());
  ASSERT_TRUE(queue.RunOne());
  // Busy ends when the posted job has run, not when the reply arrives; only then may the next
  // request start.
  EXPECT_FALSE(requests.Busy());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "定制成功： 设置预警行情信息成功");
  EXPECT_EQ(http.Paths(), std::vector<std::string>{"/set?key=1&code=cu1005"});

  peers::LinePeer line;
  line.SetReply([](const std::string&) { return std::string("99|ok\r\n"); });
  ASSERT_TRUE(line.Start());
  ASSERT_TRUE(requests.StartServer("127.0.0.1", line.Port(), {}, "61|SMSAlert|x|\r\n", done));
  // A second click while the first waits starts nothing.
  EXPECT_FALSE(requests.StartServer("127.0.0.1", line.Port(), {}, "61|again|\r\n", done));
  ASSERT_TRUE(queue.RunOne());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].text, "服务端短信预警添加成功");
  // The refused second request never reached the peer.
  EXPECT_EQ(line.Lines(), std::vector<std::string>{"61|SMSAlert|x|"});

  // Nothing listens on the port of a stopped peer.
  const uint16_t port = line.Port();
  line.Stop();
  // Starting succeeds even though nobody listens; the failed connection is reported later, as an
  // answer like any other.
  ASSERT_TRUE(requests.StartServer("127.0.0.1", port, {}, "61|x|\r\n", done));
  ASSERT_TRUE(queue.RunOne());
  EXPECT_EQ(answers[2].text, "连接服务端口:" + std::to_string(port) + "失败");
  EXPECT_EQ(answers[2].caption, "错误");
}

TEST(SmsAlertRequestsTest, AnHttpErrorReadsAsAFailedReply) {
  peers::HttpPeer http;
  // The body alone would read as success, so the status has to be what turns it into a failure.
  http.SetPage("0", 500);
  ASSERT_TRUE(http.Start());
  test::PostedJobs queue;
  TSmsAlertRequests requests(queue.Poster());
  std::string text;
  ASSERT_TRUE(requests.StartWeb(http.Url("/set"), [&](const TSmsAnswer& answer) { text = answer.text; }));
  ASSERT_TRUE(queue.RunOne());
  EXPECT_EQ(text, "失败：返回标志错误");
}

}  // namespace
}  // namespace qerno::info
