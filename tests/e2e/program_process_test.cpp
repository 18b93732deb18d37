// The built program as a user starts it: a second start for the same program folder shows
// the first one, says why it ends, and ends with a status of its own; a start for another folder (another
// installation) runs beside it; no start warns about the user's runtime folder.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

#include "mainwin/startup.h"
#include "support/deadline_scale.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

QString ProgramPath() {
  return QCoreApplication::applicationDirPath() + "/../src/mainwin/qerno";
}

int InstanceSockets(const std::filesystem::path& run) {
  int sockets = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(run, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".socket") ++sockets;
  }
  return sockets;
}

std::filesystem::path SocketOf(const std::filesystem::path& run) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(run, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".socket") return it->path();
  }
  return {};
}

bool FolderMade(const std::filesystem::path& program) {
  return std::filesystem::exists(program / "模块" / "模块.ini");
}

TEST(ProgramProcess, ASecondStartForTheFolderSaysWhyItEndsAndAnotherFolderRunsBeside) {
  if (!QFileInfo(ProgramPath()).isExecutable()) GTEST_SKIP() << "the program is not built";
  qerno::test::TempFolder folder;
  const auto run = folder.Path() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  const auto program = folder.Path() / "program";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((folder.Path() / "config").string()));
  env.insert("QERNO_PROGRAM_FOLDER", QString::fromStdString(program.string()));

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(ProgramPath(), {});
  ASSERT_TRUE(qerno::test::WaitStarted(first, 10000));
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return InstanceSockets(run) == 1; }, 30000));
  // The first start makes its new program folder once it holds the lock, and answers on
  // its socket once its window is up: with its process and its display.
  EXPECT_TRUE(qerno::test::WaitUntil([&] { return FolderMade(program); }, 30000));
  QByteArray answer;
  ASSERT_TRUE(qerno::test::WaitUntil([&] {
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString(SocketOf(run).string()));
    if (!probe.waitForConnected(1000)) return false;
    probe.write("show\n");
    while (!probe.canReadLine() && probe.waitForReadyRead(1000)) {
    }
    answer = probe.readLine();
    return !answer.isEmpty();
  }, 60000));
  EXPECT_EQ(answer.toStdString(), std::to_string(first.processId()) + " offscreen\n");

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(ProgramPath(), {});
  ASSERT_TRUE(qerno::test::WaitFinished(second, 30000));
  // A refused start is no normal end: a script that starts the program can tell.
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), kExitFolderInUse);
  EXPECT_EQ(first.state(), QProcess::Running);
  // It says why it ends: the folder in use and the program that uses it.
  const std::string said = QString::fromUtf8(second.readAllStandardError()).toStdString();
  EXPECT_NE(said.find("program folder " + program.string() + " is in use"), std::string::npos) << said;
  EXPECT_NE(said.find("process " + std::to_string(first.processId())), std::string::npos) << said;
  EXPECT_NE(said.find("this start ends"), std::string::npos) << said;

  // Another folder is another installation: its program runs beside the first. The user's
  // runtime folder unset, it uses one of its own, and nothing warns about it.
  const auto another = folder.Path() / "another";
  QProcessEnvironment anotherEnv = env;
  anotherEnv.insert("QERNO_PROGRAM_FOLDER", QString::fromStdString(another.string()));
  anotherEnv.remove("XDG_RUNTIME_DIR");
  QProcess beside;
  beside.setProcessEnvironment(anotherEnv);
  const auto besideOutput = folder.Path() / "beside.txt";
  beside.setStandardErrorFile(QString::fromStdString(besideOutput.string()));
  beside.start(ProgramPath(), {});
  ASSERT_TRUE(qerno::test::WaitStarted(beside, 10000));
  EXPECT_TRUE(qerno::test::WaitUntil([&] { return FolderMade(another); }, 30000));
  EXPECT_EQ(beside.state(), QProcess::Running);
  const std::string warned = folder.Read("beside.txt");
  EXPECT_EQ(warned.find("XDG_RUNTIME_DIR"), std::string::npos) << warned;
  EXPECT_EQ(first.state(), QProcess::Running);

  beside.kill();
  qerno::test::WaitFinished(beside, 10000);
  first.kill();
  qerno::test::WaitFinished(first, 10000);
}

}  // namespace
}  // namespace qerno::mainwin
