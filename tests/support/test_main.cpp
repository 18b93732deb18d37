// One main for every test program: an offscreen QApplication exists for the whole run,
// so tests of the event loop and of widgets need no set-up of their own.
#include <QApplication>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/app_paths.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A runtime folder of this test program's own: the programs of one user meet there
  // (local links, the single-instance socket), and test programs that run side by side,
  // or the runs of two checkouts at once, must not meet one another.
  std::string runtime = (std::filesystem::temp_directory_path() / "qerno-test-run-XXXXXX").string();
  const bool ownRuntime = ::mkdtemp(runtime.data()) != nullptr;
  if (ownRuntime) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The program folder of a test that names none is an empty one of this run, not the
  // build folder: the logs the code writes there stay out of the build, and no test reads
  // what an earlier run left.
  if (ownRuntime) {
    const std::filesystem::path program = std::filesystem::path(runtime) / "program";
    std::error_code ignored;
    std::filesystem::create_directories(program, ignored);
    qerno::platform::SetExeFolder(program);
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (ownRuntime) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
  }
  return result;
}
