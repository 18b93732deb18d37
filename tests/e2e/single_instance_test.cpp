// One program per user: the lock, the show request over the local socket, a crashed
// first start.
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <functional>

#include "mainwin/single_instance.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;

TEST(SingleInstance, ASecondStartAsksTheFirstToShowItselfAndEnds) {
  qerno::test::TempFolder folder;
  const std::string name = InstanceName("Qerno行情");
  auto first = std::make_unique<TSingleInstance>(folder.Path() / "run", name);
  ASSERT_EQ(first->Acquire(), TSingleInstance::TResult::kFirst);
  int shows = 0;
  first->OnShowRequest = [&] { ++shows; };

  TSingleInstance second(folder.Path() / "run", name);
  EXPECT_EQ(second.Acquire(), TSingleInstance::TResult::kOtherRunning);
  EXPECT_TRUE(WaitEvents([&] { return shows == 1; }, 15000));

  // Another title is another program.
  TSingleInstance other(folder.Path() / "run", InstanceName("Other"));
  EXPECT_EQ(other.Acquire(), TSingleInstance::TResult::kFirst);

  // Once the first has gone, the next start is the first again.
  first.reset();
  TSingleInstance third(folder.Path() / "run", name);
  EXPECT_EQ(third.Acquire(), TSingleInstance::TResult::kFirst);
}

TEST(SingleInstance, LeftoversOfACrashDoNotBlockTheNextStart) {
  qerno::test::TempFolder folder;
  const auto run = folder.Path() / "run";
  std::filesystem::create_directories(run);
  TSingleInstance probe(run, "qerno-test");
  // A lock file naming a process that is gone, and a socket file nobody listens on.
  {
    std::FILE* lock = std::fopen(probe.LockPath().c_str(), "w");
    ASSERT_NE(lock, nullptr);
    const std::string owner = "999999999\nqerno\n" + QSysInfo::machineHostName().toStdString() + "\n";
    std::fputs(owner.c_str(), lock);
    std::fclose(lock);
    std::FILE* socket = std::fopen(probe.ServerName().c_str(), "w");
    ASSERT_NE(socket, nullptr);
    std::fclose(socket);
  }
  EXPECT_EQ(probe.Acquire(), TSingleInstance::TResult::kFirst);
}

TEST(InstanceName, IsAPlainFileName) {
  EXPECT_EQ(InstanceName("Qerno"), "qerno-Qerno");
  const std::string name = InstanceName("Qerno行情/../x y");
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
            std::string::npos);
}

}  // namespace
}  // namespace qerno::mainwin
