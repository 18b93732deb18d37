// The quote table's pop-up menu offscreen: each item reaches its dialog or the export, and
// a dialog outliving its table never reaches it.
#include "quotetable/ui/prices_grid_menu.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/sel_files.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/ui/form_sel_file_config.h"
#include "quotetable/ui/frm_selected.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/temp_folder.h"
#include "support/xlsx_reader.h"

namespace qerno::quotetable {
namespace {

// A host that reports a login but sends nothing, as the menu needs no live quotes.
class LoggedInHost : public TPricesGridHost {
 public:
  bool LoggedIn() const override { return true; }
  void Subscribe(int32_t) override {}
  void ResetSubscription() override {}
  void SendSubscription() override {}
};

class PricesGridMenuTest : public ::testing::Test {
 protected:
  // The list is saved before the grid is pointed at it, and the view and menu are built on the
  // loaded grid.
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetTitles();
    for (int i = 0; i < 3; ++i) {
      channel::CodeTable[i] = {};
      // The leading equals sign would make a formula of the name in a spreadsheet; the export test
      // relies on it. The other two instruments share one name.
      platform::StoreFixedField(channel::CodeTable[i].Name, 251, platform::Utf8ToGbk(i ? "沪铝2501" : "=沪铜2501"), true);
      platform::StoreFixedField(channel::CodeTable[i].Code, 6, i ? "AL2501" : "CU2501");
    }
    channel::CodeCount = 3;
    auto layout = BuiltInLayout(0);
    // Only the first instrument is in the list, so the table has a single data row.
    layout.RowOfCode[0] = 1;
    ASSERT_TRUE(channel::SaveSelFile("1.有色.Sel", layout));
    grid_ = std::make_unique<TPricesGrid>(&host_);
    grid_->LayoutFile = "1.有色.Sel";
    grid_->SetMode(kQuoteListMode);
    view_ = new TPricesGridView(*grid_, &window_);
    menu_ = new TPricesGridMenu(*view_, *grid_);
    menu_->Messages.Show = [this](const std::string& text, const std::string&) { shown_.push_back(text); };
    // Shows the dialog without a modal loop, so control returns to the test while the dialog is
    // open, and notes which one it was.
    menu_->RunDialog = [this](QDialog& dialog) {
      dialog.show();
      opened_ = &dialog;
    };
    window_.resize(600, 300);
    view_->resize(600, 300);
    window_.show();
  }
  // The code table is global and would carry these instruments into later tests.
  void TearDown() override {
    for (int i = 0; i < 3; ++i) channel::CodeTable[i] = {};
    channel::CodeCount = 0;
  }
  test::TempFolder folder_;
  LoggedInHost host_;
  std::unique_ptr<TPricesGrid> grid_;  // outlives the window and the view in it
  QWidget window_;
  TPricesGridView* view_;
  TPricesGridMenu* menu_;
  QDialog* opened_ = nullptr;
  std::vector<std::string> shown_;
};

TEST_F(PricesGridMenuTest, ItemsOpenTheirDialogsOnTheTablesList) {
  EXPECT_EQ(view_->contextMenuPolicy(), Qt::CustomContextMenu);
  menu_->ActionHeaders()->trigger();
  // Comparing addresses proves that this very dialog was opened, not just some dialog.
  ASSERT_EQ(opened_, &menu_->Selection());
  EXPECT_EQ(menu_->Selection().Model().SelFileName(), "1.有色.Sel");
  EXPECT_TRUE(menu_->Selection().Model().HeaderMode());
  opened_->close();
  menu_->ActionCodes()->trigger();
  // The same dialog serves both items, so the mode has to change with each opening.
  EXPECT_FALSE(menu_->Selection().Model().HeaderMode());
  EXPECT_EQ(menu_->Selection().findChild<QListWidget*>("lstboxDes")->count(), 1);
  menu_->Selection().findChild<QPushButton*>("btnCancel")->click();

  // Cleared so that a dialog opened by mistake would be noticed below.
  opened_ = nullptr;
  // The block manager has two conditions: the page's caption and a block tab strip on the page.
  // Failing either one shows a message and opens nothing, which gives one message here and a
  // second below.
  menu_->PageCaption = [] { return std::string("K线"); };
  menu_->ActionBlocks()->trigger();
  EXPECT_EQ(opened_, nullptr);
  EXPECT_EQ(shown_, std::vector<std::string>{kBlocksOnQuotePageText});
  menu_->PageCaption = [] { return std::string("实时报价"); };
  menu_->ActionBlocks()->trigger();  // a quote page without a block tab strip
  EXPECT_EQ(opened_, nullptr);
  EXPECT_EQ(shown_.size(), 2u);
  menu_->PageHasBlockTabs = [] { return true; };
  menu_->ActionBlocks()->trigger();
  EXPECT_EQ(opened_, &menu_->BlockManager());
  EXPECT_EQ(menu_->BlockManager().findChild<QListWidget*>("ListBox_SelFile")->count(), 2);  // 0.自选 made
}

TEST_F(PricesGridMenuTest, ExcelWritesTheTableAndADialogOutlivingTheTableLetsGo) {
  const auto path = folder_.Path() / "out.xlsx";
  menu_->ChooseExcelPath = [&] { return QString::fromStdString(path.string()); };
  menu_->ActionExcel()->trigger();
  EXPECT_TRUE(shown_.empty());
  // Row 1 holds the headers, so A2 is the first column of the only instrument.
  const auto cells = test::SheetTexts(path);
  EXPECT_EQ(cells.at("A2"), "=沪铜2501");  // text, as the table shows it

  menu_->ActionCodes()->trigger();
  // The dialog's address is taken while the view still exists, because the dialog is used again
  // after the view is gone.
  TfrmSelected* dialog = &menu_->Selection();
  ASSERT_NE(dialog->Model().Target(), nullptr);
  delete view_;  // the page is rebuilt while the dialog is open
  // Destroying the view clears the dialog's target. Without that, the cancel below, which puts the
  // stored list back into the table, would go through a stale pointer.
  EXPECT_EQ(dialog->Model().Target(), nullptr);
  dialog->findChild<QPushButton*>("btnCancel")->click();  // reaches no table
}

}  // namespace
}  // namespace qerno::quotetable
