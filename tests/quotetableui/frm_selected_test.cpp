// The selection dialog offscreen over a real quote table: the table previews the edit,
// 取消设置 puts the stored list back, 保存设置 writes it.
#include "quotetable/ui/frm_selected.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/sel_files.h"
#include "quotetable/prices_grid_target.h"
#include "quotetable/quote_layouts.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::quotetable {
namespace {

// A host that is never logged in and drops subscriptions, so the table works from the code table
// and the stored list alone.
class QuietHost : public TPricesGridHost {
 public:
  bool LoggedIn() const override { return false; }
  void Subscribe(int32_t) override {}
  void ResetSubscription() override {}
  void SendSubscription() override {}
};

class FrmSelectedTest : public ::testing::Test {
 protected:
  // The code table is global, so it is filled here and emptied in TearDown. The executable's
  // folder comes first, because the list is saved under it, and the list is on disk before the
  // grid is pointed at it.
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    const char* names[] = {"沪铜2501", "沪铝2501", "黄金2506", "白银2506", "螺纹钢2505", "大豆2505"};
    const char* codes[] = {"CU2501", "AL2501", "AU2506", "AG2506", "RB2505", "A2505"};
    for (int i = 0; i < 6; ++i) {
      channel::CodeTable[i] = {};
      // Names are stored in GBK while the widgets show them as Unicode, so the checks on item
      // texts also cover the conversion.
      platform::StoreFixedField(channel::CodeTable[i].Name, 251, platform::Utf8ToGbk(names[i]), true);
      platform::StoreFixedField(channel::CodeTable[i].Code, 6, codes[i]);
    }
    channel::CodeCount = 6;
    auto layout = BuiltInLayout(0);
    // The index is the instrument and the value its row, counted from 1 below the header: 沪铜2501
    // stands in row 1 and 黄金2506 in row 2.
    layout.RowOfCode[0] = 1, layout.RowOfCode[2] = 2;
    ASSERT_TRUE(channel::SaveSelFile("0.自选.Sel", layout));
    grid_.LayoutFile = "0.自选.Sel";
    grid_.SetMode(kQuoteListMode);
    form_.Messages.Show = [this](const std::string& text, const std::string&) { infos_.push_back(text); };
  }
  // The table and its count outlive the fixture, and entries left behind would show up in later
  // tests of the same program.
  void TearDown() override {
    for (int i = 0; i < 6; ++i) channel::CodeTable[i] = {};
    channel::CodeCount = 0;
  }
  // A widget that is not found is reported by name, but the test goes on with a null pointer.
  template <class W>
  W* Find(const char* name) {
    W* w = form_.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  test::TempFolder folder_;
  // The order of these members matters: the grid keeps the host's address and the target refers to
  // the grid, so the form, declared after them, is destroyed before they are.
  QuietHost host_;
  TPricesGrid grid_{&host_};
  TPricesGridTarget target_{grid_};
  TfrmSelected form_;
  std::vector<std::string> infos_;
};

TEST_F(FrmSelectedTest, CodeModePreviewsTheEditAndCancelPutsTheStoredListBack) {
  // One header row and the two stored instruments.
  ASSERT_EQ(grid_.RowCount(), 3);
  form_.Open("0.自选.Sel", false, &target_);
  form_.resize(640, 440);
  form_.show();
  auto* src = Find<QListWidget>("lstboxSrc");
  auto* des = Find<QListWidget>("lstboxDes");
  EXPECT_EQ(Find<QLabel>("Label_Src")->text(), "可用代码");
  EXPECT_FALSE(Find<QPushButton>("btnDefault")->isVisible());
  EXPECT_FALSE(Find<QCheckBox>("CheckBox_All")->isVisible());
  EXPECT_TRUE(Find<QPushButton>("btnNoShowShow")->isVisible());
  EXPECT_EQ(des->count(), 2);

  src->item(4)->setSelected(true);  // 螺纹钢2505
  src->item(0)->setSelected(true);  // 沪铜2501: chosen already
  // One entry is new and one is a duplicate. The duplicate is reported and skipped without
  // stopping the other, so the chosen list grows from 2 to 3.
  Find<QPushButton>("btnAdd")->click();
  EXPECT_EQ(Find<QLabel>("StatusBar1")->text(), kAlreadyChosenText);
  ASSERT_EQ(des->count(), 3);
  EXPECT_EQ(des->item(2)->text(), "螺纹钢2505");
  EXPECT_EQ(grid_.RowCount(), 4);  // the table shows the edit
  EXPECT_TRUE(test::SaveScreenshot(form_, "frm_selected_codes"));

  Find<QPushButton>("btnCancel")->click();
  EXPECT_FALSE(form_.isVisible());
  EXPECT_EQ(grid_.RowCount(), 3);  // and the stored list again after 取消设置
  channel::TQuoteTableLayout stored;
  ASSERT_TRUE(channel::LoadSelFile("0.自选.Sel", stored));
  // A row of 0 or less means the instrument is not in the list, so the preview never reached the
  // file.
  EXPECT_LE(stored.RowOfCode[4], 0);
  // The dialog lets go of the table when it is cancelled.
  EXPECT_EQ(form_.Model().Target(), nullptr);
}

// DropEntries is called directly in place of a real drag; it takes the widget dropped on, then the
// list dragged from.
TEST_F(FrmSelectedTest, EntriesDraggedAcrossAreChosenOrRemoved) {
  form_.Open("0.自选.Sel", false, &target_);
  auto* src = Find<QListWidget>("lstboxSrc");
  auto* des = Find<QListWidget>("lstboxDes");
  ASSERT_EQ(des->count(), 2);
  src->item(3)->setSelected(true);  // 白银2506
  EXPECT_FALSE(form_.DropEntries(src->viewport(), src));  // within one list: nothing
  EXPECT_FALSE(form_.DropEntries(des->viewport(), nullptr));  // from outside: nothing
  EXPECT_EQ(des->count(), 2);
  EXPECT_TRUE(form_.DropEntries(des->viewport(), src));
  ASSERT_EQ(des->count(), 3);
  EXPECT_EQ(des->item(2)->text(), "白银2506");
  EXPECT_EQ(grid_.RowCount(), 4);

  // Dragging 沪铜2501 back removes it, and 黄金2506 moves up to the first place.
  des->item(0)->setSelected(true);
  EXPECT_TRUE(form_.DropEntries(src->viewport(), des));
  ASSERT_EQ(des->count(), 2);
  EXPECT_EQ(des->item(0)->text(), "黄金2506");
  EXPECT_EQ(src->count(), 6);  // the available list keeps every instrument
}

TEST_F(FrmSelectedTest, HeaderModeSavesTheColumns) {
  form_.Open("0.自选.Sel", true, &target_);
  form_.resize(640, 440);
  form_.show();
  EXPECT_EQ(form_.windowTitle(), "选择抬头");
  EXPECT_EQ(Find<QLabel>("Label_Des")->text(), "已选抬头");
  EXPECT_FALSE(Find<QWidget>("Panel_Left")->isVisible());
  EXPECT_TRUE(Find<QCheckBox>("CheckBox_All")->isVisible());
  auto* des = Find<QListWidget>("lstboxDes");
  ASSERT_EQ(des->count(), 11);
  // The count before the edit is kept, so the checks below test the change and not a fixed number
  // of columns.
  const int columns = grid_.ColCount();
  des->item(2)->setSelected(true);
  Find<QPushButton>("btnRemove")->click();
  EXPECT_EQ(des->count(), 10);
  EXPECT_EQ(grid_.ColCount(), columns - 1);
  // The current row has to follow the moved entry, or a second press would move its neighbour: 3
  // goes up to 2.
  des->setCurrentRow(3);
  Find<QPushButton>("btnUp")->click();
  EXPECT_EQ(des->currentRow(), 2);
  // The keys carry the entry along the same way.
  const QString moved = des->item(2)->text();
  // Two steps down take the entry from 2 to 4, and one step up brings it to 3.
  QTest::keyClick(des, Qt::Key_Down);
  QTest::keyClick(des, Qt::Key_Down);
  EXPECT_EQ(des->currentRow(), 4);
  EXPECT_EQ(des->item(4)->text(), moved);
  QTest::keyClick(des, Qt::Key_Up);
  EXPECT_EQ(des->item(3)->text(), moved);
  EXPECT_TRUE(test::SaveScreenshot(form_, "frm_selected_headers"));
  Find<QPushButton>("btnSave")->click();
  EXPECT_EQ(infos_, std::vector<std::string>{kSavedText});
  EXPECT_FALSE(form_.isVisible());
  channel::TQuoteTableLayout stored;
  ASSERT_TRUE(channel::LoadSelFile("0.自选.Sel", stored));
  // -1 marks a field without a column.
  EXPECT_EQ(stored.ColumnOfField[26], -1);  // 涨跌 is gone
  // Unlike cancelling, saving leaves the edited columns in the table.
  EXPECT_EQ(grid_.ColCount(), columns - 1);
}

}  // namespace
}  // namespace qerno::quotetable
