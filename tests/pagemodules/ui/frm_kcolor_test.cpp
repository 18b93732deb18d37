// The chart-colour dialog offscreen: a panel click through the colour dialog, the
// defaults, and the colours stored on OK.
#include "pagemodules/ui/frm_kcolor.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "quotechannel/store/program_files.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace qerno::pagemodules {
namespace {

// Walks one dialog through its uses: opened by hand with the current colours, then run modally
// twice, ended once by OK and once by cancel. The colours come from the channel globals, so those
// are set before anything else.
TEST(TfrmKColor, PanelsPickColoursAndOkStoresThem) {
  channel::KYin = channel::kDefaultKYin;
  channel::KYan = channel::kDefaultKYan;
  channel::KBG = 0x102030;
  channel::KZB = channel::kDefaultKZB;
  channel::KZt = channel::kDefaultKZt;
  TfrmKColor form;
  std::vector<uint32_t> offered;
  form.ChooseColor = [&](uint32_t current) -> std::optional<uint32_t> {
    offered.push_back(current);
    return 0x0000FF;  // red
  };
  form.Open(CurrentKColors());
  form.show();
  // The lowest byte of a stored colour is red: 0x102030 is red 0x30, green 0x20, blue 0x10.
  EXPECT_EQ(form.Panel(kPanelBG)->palette().color(QPalette::Window), QColor(0x30, 0x20, 0x10));
  QTest::mouseClick(form.Panel(kPanelZB), Qt::LeftButton);
  // The picker starts from the panel's present colour, here the default KZB.
  EXPECT_EQ(offered, std::vector<uint32_t>{0x00FFFF});
  EXPECT_EQ(form.Model().Colors()[kPanelZB], 0x0000FFu);
  EXPECT_EQ(form.Panel(kPanelZB)->palette().color(QPalette::Window), QColor(Qt::red));
  EXPECT_TRUE(test::SaveScreenshot(form, "frm_kcolor"));

  form.findChild<QCheckBox*>("CheckBox1")->click();
  EXPECT_EQ(form.Model().Colors(), DefaultKColors());

  test::TempFolder folder;
  // Queued first because RunKColorDialog blocks until the dialog is closed.
  QTimer::singleShot(0, &form, [&form] { form.findChild<QPushButton*>("Button1")->click(); });
  ASSERT_TRUE(RunKColorDialog(form, folder.Path() / "SiteInfo.ini"));
  // Each opening starts from the store's colours, unchecked.
  EXPECT_FALSE(form.findChild<QCheckBox*>("CheckBox1")->isChecked());
  // This is the background set at the top of the test. The defaults taken by the check box were
  // never confirmed, so the new opening dropped them.
  EXPECT_EQ(platform::IniFile(folder.Path() / "SiteInfo.ini").ReadInteger("OutLook", "KBG", -1), 0x102030);

  QTimer::singleShot(0, &form, [&form] { form.findChild<QPushButton*>("Button2")->click(); });
  EXPECT_FALSE(RunKColorDialog(form, folder.Path() / "other.ini"));
}

}  // namespace
}  // namespace qerno::pagemodules
