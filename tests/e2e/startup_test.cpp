// The small decisions of the start: screen-size sets, the program folder, the title.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwin/startup.h"

namespace qerno::mainwin {
namespace {

TEST(ComputeScreenSets, FollowsTheScreenAndTheStore) {
  struct Case {
    int width, height;
    bool fileMode;
    bool storedKLine;  // the registry holds a K线 page for the full size
    const char* set;
    const char* fullSet;
    bool extendedToolBar;
  };
  const std::vector<Case> cases = {
      {1024, 768, true, false, "1024*768", "", true},
      {1024, 768, false, false, "1024*768", "", true},
      {800, 600, false, true, "800*600", "", false},
      {640, 480, true, false, "640*480", "", false},
      {1366, 768, true, false, "1024*768", "", true},
      {1280, 1024, false, false, "1024*768", "1280*1024", true},
      {1280, 1024, false, true, "1280*1024", "1280*1024", true},
      {1280, 1024, true, true, "1024*768", "", true},  // file mode never asks the registry
      {700, 800, true, false, "1024*768", "", false},  // tall enough for the large set
      {700, 800, false, false, "1024*768", "700*800", false},
      {700, 500, false, false, "800*600", "", false},
      {600, 400, false, false, "640*480", "", false},
      {801, 600, false, false, "1024*768", "", false},
      {640, 700, false, false, "800*600", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.fileMode ? " file" : " registry"));
    std::vector<std::string> asked;
    const TScreenSets sets = ComputeScreenSets(c.width, c.height, c.fileMode, [&](const std::string& full) {
      asked.push_back(full);
      return c.storedKLine;
    });
    EXPECT_EQ(sets.ScreenSetName, c.set);
    EXPECT_EQ(sets.FullScreenSetName, c.fullSet);
    EXPECT_EQ(sets.ExtendedToolBar, c.extendedToolBar);
    if (c.fileMode) {
      EXPECT_TRUE(asked.empty());
    }
  }
}

TEST(ResolveProgramFolder, SwitchThenEnvironmentThenExecutableFolder) {
  const std::filesystem::path exe = "/opt/qerno";
  EXPECT_EQ(ResolveProgramFolder({"qerno"}, nullptr, exe), exe);
  EXPECT_EQ(ResolveProgramFolder({"qerno"}, "", exe), exe);
  EXPECT_EQ(ResolveProgramFolder({"qerno"}, "/tmp/env", exe), "/tmp/env");
  EXPECT_EQ(ResolveProgramFolder({"qerno", "--folder", "/tmp/a"}, "/tmp/env", exe), "/tmp/a");
  EXPECT_EQ(ResolveProgramFolder({"qerno", "--folder=/tmp/b"}, nullptr, exe), "/tmp/b");
  // A switch without its value is no switch; the program's own name is never one.
  EXPECT_EQ(ResolveProgramFolder({"qerno", "--folder"}, nullptr, exe), exe);
  EXPECT_EQ(ResolveProgramFolder({"--folder=/tmp/c"}, nullptr, exe), exe);
}

// The buttons Qt draws itself speak the program's language, as a Chinese desktop's message
// boxes do: an order's confirmation must not ask "Yes" or "No".
TEST(InstallChineseQtTexts, MessageBoxButtonsAreChinese) {
  ASSERT_TRUE(InstallChineseQtTexts(*QCoreApplication::instance()));
  EXPECT_TRUE(InstallChineseQtTexts(*QCoreApplication::instance()));  // once is enough
  QMessageBox box(QMessageBox::Question, "提示", "要退出吗？", QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
  const auto plain = [&](QMessageBox::StandardButton b) { return box.button(b)->text().remove('&').toStdString(); };
  EXPECT_EQ(plain(QMessageBox::Yes).substr(0, 3), "是");
  EXPECT_EQ(plain(QMessageBox::No).substr(0, 3), "否");
  EXPECT_EQ(plain(QMessageBox::Ok), "确定");
}

TEST(ApplicationTitle, BlankSettingKeepsTheProgramTitle) {
  EXPECT_EQ(ApplicationTitle(""), "Qerno行情");
  EXPECT_EQ(ApplicationTitle("   "), "Qerno行情");
  EXPECT_EQ(ApplicationTitle(" 模拟行情 "), "模拟行情");
}

}  // namespace
}  // namespace qerno::mainwin
