// The comparison dialog offscreen: instruments chosen through the lists and buttons, the
// preparation's requests, the wait on Timer1, and a close that ends the wait.
#include "pagemodules/ui/form_much_market.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::pagemodules {
namespace {

// Builds the content of a .Much file holding one bar: the raw bytes of a single TBarRecord, with
// only TimeKey set. The tests write such files themselves in place of the data the dialog asks
// for.
std::string OneBar(int key) {
  channel::TBarRecord bar{};
  bar.TimeKey = key;
  return std::string(reinterpret_cast<const char*>(&bar), sizeof bar);
}

// Fixture with the comparison dialog shown over four instruments of one kind. OnRequest and
// OnPrepared only collect what the dialog hands out, so nothing is sent and no comparison page is
// built; a test plays the answering side by writing MuchMarket files into the temporary folder.
class MuchMarketViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::CodeTable.fill(channel::TCodeEntry{});
    channel::CodeCount = 4;
    const char* names[] = {"沪铜2501", "沪铝2501", "螺纹钢2505", "黄金2506"};
    for (int code = 0; code < 4; ++code) {
      auto& e = channel::CodeTable[static_cast<size_t>(code)];
      platform::StoreFixedField(e.Name, sizeof e.Name, platform::Utf8ToGbk(names[code]), true);
      platform::StoreFixedField(e.Code, sizeof e.Code, "c" + std::to_string(code));
      e.Kind = 1;
    }
    form_ = std::make_unique<TForm_MuchMarket_PageSYS>();
    form_->OnRequest = [this](const channel::TTcpRequest& r) { requests_.push_back(r); };
    form_->OnPrepared = [this](const TComparisonPlan& plan) { prepared_.push_back(plan); };
    form_->show();
  }
  QListWidget* List(const char* name) { return form_->findChild<QListWidget*>(name); }
  void Click(const char* name) { form_->findChild<QPushButton*>(name)->click(); }

  test::TempFolder folder_;
  std::unique_ptr<TForm_MuchMarket_PageSYS> form_;
  std::vector<channel::TTcpRequest> requests_;
  std::vector<TComparisonPlan> prepared_;
};

TEST_F(MuchMarketViewTest, ChoosesPreparesAndImports) {
  QListWidget* types = List("lstboxAllType");
  ASSERT_EQ(types->count(), 1);
  types->setCurrentRow(0);
  // Setting the current row does not emit itemClicked, so the signal is sent by hand; the source
  // list is expected to be filled after it.
  emit types->itemClicked(types->item(0));
  QListWidget* source = List("lstboxSrc");
  ASSERT_EQ(source->count(), 4);
  // Row and code agree here because the source list shows all four entries: rows 0 and 2 are codes
  // 0 and 2.
  source->item(0)->setSelected(true);
  source->item(2)->setSelected(true);
  Click("btnSelect");
  QListWidget* chosen = List("lstboxDes");
  ASSERT_EQ(chosen->count(), 2);
  chosen->setCurrentRow(1);
  // Moves the current row up by one. The chosen codes go from 0, 2 to 2, 0, and the current row
  // follows the moved entry from 1 to 0.
  Click("BitBtn1");
  EXPECT_EQ(chosen->item(0)->text(), "0002-螺纹钢2505");
  EXPECT_EQ(chosen->currentRow(), 0);

  form_->findChild<QRadioButton*>("RadioButton_1")->setChecked(true);  // 周线
  Click("Button_Run");
  // One request for each chosen instrument, in the order of the list after the move, so code 2
  // comes first.
  ASSERT_EQ(requests_.size(), 2u);
  // The unary plus yields a temporary value, so EXPECT_EQ does not bind a reference to the
  // record's member.
  EXPECT_EQ(+requests_[0].Code, 2);
  EXPECT_TRUE(form_->Timer1()->isActive());
  EXPECT_FALSE(form_->findChild<QPushButton*>("Button_Run")->isEnabled());
  EXPECT_EQ(form_->findChild<QLabel*>("StatusBar1")->text(), "请求发送完毕");
  EXPECT_TRUE(test::SaveScreenshot(*form_, "form_much_market"));

  // The files are named by code, not by position in the list.
  folder_.Write("MuchMarket/2.Much", OneBar(20240105));
  folder_.Write("MuchMarket/0.Much", OneBar(20240105));
  // A tick every millisecond keeps the test from waiting out the dialog's own interval; the 15
  // seconds below are only an upper limit.
  form_->Timer1()->setInterval(1);
  ASSERT_TRUE(qerno::test::WaitEvents([this] { return !prepared_.empty(); }, 15000));
  ASSERT_EQ(prepared_.size(), 1u);
  EXPECT_EQ(prepared_[0].Codes, (std::vector<int>{2, 0}));
  // Slots follow the order of the plan, so slot 1 belongs to code 0 and holds the one bar from
  // 0.Much.
  EXPECT_EQ(channel::ComparisonBars[1].size(), 1u);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Timer1()->isActive());
}

TEST_F(MuchMarketViewTest, EscapeEndsTheWait) {
  List("lstboxAllType")->setCurrentRow(0);
  emit List("lstboxAllType")->itemClicked(List("lstboxAllType")->item(0));
  for (int row : {0, 1}) List("lstboxSrc")->item(row)->setSelected(true);
  Click("btnSelect");
  Click("Button_Run");
  ASSERT_TRUE(form_->Model().Waiting());
  // QDialog turns the Escape key into a call of reject(), so this takes the same path without a
  // key event.
  form_->reject();
  EXPECT_FALSE(form_->Model().Waiting());
  EXPECT_FALSE(form_->Timer1()->isActive());
  EXPECT_TRUE(form_->findChild<QPushButton*>("Button_Run")->isEnabled());
  folder_.Write("MuchMarket/0.Much", OneBar(1));
  folder_.Write("MuchMarket/1.Much", OneBar(1));
  // Both files are there by now and the tick is called directly, past the stopped timer. Still
  // nothing is prepared, so the model itself must have given up the wait.
  form_->Model().Tick();
  EXPECT_TRUE(prepared_.empty());
}

}  // namespace
}  // namespace qerno::pagemodules
