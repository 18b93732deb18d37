// The display-property dialog offscreen over a real quote table: changes show on the
// table at once, 取消 and No put it back, 保存 writes the page module's keys.
#include "pagemodules/ui/frm_disp_property.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotetable/prices_grid.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// Host for a quote table without a session: it reports that nobody is logged in and drops every
// subscription call, so the dialog can be tried on a real table with no connection behind it.
class TQuietHost : public quotetable::TPricesGridHost {
 public:
  bool LoggedIn() const override { return false; }
  void Subscribe(int32_t) override {}
  void ResetSubscription() override {}
  void SendSubscription() override {}
};

// Fixture that joins a real quote table and the property dialog. The table takes its rows and
// columns from a layout saved as Config.dat in the temporary folder, and the dialog is run modally
// over it by Run(). The question about unsaved changes is recorded in asked_ and answered with
// answer_, which is No unless a test sets it.
class DispPropertyViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::CodeCount = 6;
    for (int32_t code = 0; code < 6; ++code) {
      auto& entry = channel::CodeTable[static_cast<size_t>(code)];
      // Cleared first, because the copy below brings no terminator: the bytes after the name must
      // already be zero.
      entry = {};
      const std::string gbk = platform::Utf8ToGbk(code % 2 ? "沪铜2501" : "螺纹钢2505");
      std::memcpy(entry.Name, gbk.data(), gbk.size());
    }
    channel::TQuoteTableLayout layout = quotetable::EmptyLayout();
    layout.ColumnOfField[0] = 1;
    layout.ColumnOfField[20] = 2;
    // Rows count from 1, so codes 0 to 5 take rows 1 to 6.
    for (int32_t code = 0; code < 6; ++code) layout.RowOfCode[code] = code + 1;
    ASSERT_TRUE(quotetable::SaveLayoutFile("Config.dat", layout));
    grid_ = std::make_unique<quotetable::TPricesGrid>(&host_);
    // The key decides where settings are stored: 实时报价\3 leads to 模块/实时报价/3.ini, section 3, which
    // the tests read back.
    grid_->ModuleKey = "实时报价\\3";
    grid_->SetMode(quotetable::kQuoteListMode);
    form_.Messages.Ask = [this](const std::string& text, const std::string&) {
      asked_.push_back(text);
      return answer_;
    };
  }
  void TearDown() override {
    // The code table is global, so the names must not stay behind for other tests.
    for (int32_t code = 0; code < 6; ++code) channel::CodeTable[static_cast<size_t>(code)] = {};
    channel::CodeCount = 0;
  }
  // Runs the dialog modally, `act` doing what the user does inside it.
  bool Run(std::function<void()> act) {
    // The timer is set before the dialog opens and fires inside its event loop. `act` has to close
    // the dialog, or Run never returns. The result is true when the settings were stored and false
    // when the table was put back.
    QTimer::singleShot(0, &form_, std::move(act));
    return RunDispPropertyDialog(form_, *grid_);
  }
  QComboBox* Box(const char* name) { return form_.findChild<QComboBox*>(name); }
  QLineEdit* Edit(const char* name) { return form_.findChild<QLineEdit*>(name); }

  test::TempFolder folder_;
  TQuietHost host_;
  std::unique_ptr<quotetable::TPricesGrid> grid_;
  TfrmDispProperty form_;
  std::vector<std::string> asked_;
  bool answer_ = false;
};

TEST_F(DispPropertyViewTest, CancelPutsTheTableBackAndSaveStoresIt) {
  const quotetable::TColor background = grid_->Color;
  const int32_t rowHeight = grid_->DefaultRowHeight();
  EXPECT_FALSE(Run([this, rowHeight] {
    Box("ColorComboBox2")->setCurrentIndex(3);
    // Setting the index or the text from code emits neither activated nor textEdited, the signals
    // of a user's own change, so each change here is followed by its signal.
    emit Box("ColorComboBox2")->activated(3);
    Edit("edtDistance")->setText("0");
    emit Edit("edtDistance")->textEdited("0");
    EXPECT_EQ(grid_->Color, 0x008080u);       // live on the table
    EXPECT_EQ(grid_->DefaultRowHeight(), rowHeight);  // no row of 0 pixels
    EXPECT_TRUE(form_.findChild<QPushButton*>("btnSave")->isEnabled());
    EXPECT_TRUE(test::SaveScreenshot(form_, "frm_disp_property"));
    form_.findChild<QPushButton*>("Button2")->click();
  }));
  // Leaving by Button2 with changes pending asks once, and the answer is No.
  EXPECT_EQ(asked_, std::vector<std::string>{kSaveQuestion});
  EXPECT_EQ(grid_->Color, background);
  // Not even the folder is created when the changes are dropped.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "模块"));

  EXPECT_TRUE(Run([this] {
    // The same form is opened a second time, and its save button must be off again until something
    // is changed.
    EXPECT_FALSE(form_.findChild<QPushButton*>("btnSave")->isEnabled());
    Edit("edtDistance")->setText("30");
    emit Edit("edtDistance")->textEdited("30");
    form_.findChild<QPushButton*>("btnSave")->click();
  }));
  EXPECT_EQ(grid_->DefaultRowHeight(), 30);
  platform::IniFile ini(folder_.Path() / "模块" / "实时报价" / "3.ini");
  EXPECT_EQ(ini.ReadInteger("3", "RowHeight", -1), 30);
}

TEST_F(DispPropertyViewTest, YesToTheQuestionStoresAndTheFontColourLabelPicksTheFontColour) {
  answer_ = true;
  std::vector<uint32_t> offered;
  // Replaces the colour picker: it records the colour it was offered and returns green.
  form_.ChooseColor = [&](uint32_t current) -> std::optional<uint32_t> {
    offered.push_back(current);
    return 0x00FF00;
  };
  // Kept to show that the font colour label leaves the fixed cells' colour alone.
  const quotetable::TColor fixed = grid_->FixedColor;
  EXPECT_TRUE(Run([this] {
    QLabel* fontColour = form_.findChild<QLabel*>("Label_Color6");
    ASSERT_EQ(fontColour->text(), "字体颜色");
    QTest::mouseClick(fontColour, Qt::LeftButton);
    // The font name label must not open the colour picker; that is why only one colour is offered
    // in the end.
    QTest::mouseClick(form_.findChild<QLabel*>("Label_FontName"), Qt::LeftButton);
    // Closing with changes pending leads to the same question. Here the answer is Yes, so the run
    // counts as stored and returns true.
    form_.reject();  // the close box
  }));
  EXPECT_EQ(offered.size(), 1u);
  EXPECT_EQ(grid_->RawFontColor, 0x00FF00u);
  EXPECT_EQ(grid_->FixedColor, fixed);
  platform::IniFile ini(folder_.Path() / "模块" / "实时报价" / "3.ini");
  EXPECT_EQ(ini.ReadInteger("3", "RawFontColor", -1), 0x00FF00);
}

}  // namespace
}  // namespace qerno::pagemodules
