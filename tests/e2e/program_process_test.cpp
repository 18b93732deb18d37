// The built program as a user starts it: a second start shows the first one and ends.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

#include "peers/site19.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

QString ProgramPath() {
  return QCoreApplication::applicationDirPath() + "/../src/mainwin/qerno";
}

bool HasInstanceLock(const std::filesystem::path& run) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(run, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".socket") return true;
  }
  return false;
}

TEST(ProgramProcess, ASecondStartEndsAndLeavesTheFirstRunning) {
  if (!QFileInfo(ProgramPath()).isExecutable()) GTEST_SKIP() << "the program is not built";
  qerno::test::TempFolder folder;
  const auto run = folder.Path() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((folder.Path() / "config").string()));
  env.insert("QERNO_PROGRAM_FOLDER", QString::fromStdString((folder.Path() / "program").string()));

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(ProgramPath(), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return HasInstanceLock(run); }, 30000));
  // The first start makes its new program folder once it holds the lock.
  EXPECT_TRUE(qerno::test::WaitUntil(
      [&] { return std::filesystem::exists(folder.Path() / "program" / "模块" / "模块.ini"); }, 30000));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(ProgramPath(), {});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  first.waitForFinished(10000);
}

}  // namespace
}  // namespace qerno::mainwin
