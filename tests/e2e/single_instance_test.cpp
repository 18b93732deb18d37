// One program per program folder: the lock, the show request over the local socket and
// its answer, a crashed first start, the folder of the lock.
#include <QLockFile>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <functional>
#include <thread>

#include "mainwin/single_instance.h"
#include "mainwin/startup.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/ui/message_boxes.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"

namespace qerno::mainwin {
namespace {

using qerno::test::WaitEvents;

TEST(SingleInstance, ASecondStartAsksTheFirstToShowItselfAndEnds) {
  qerno::test::TempFolder folder;
  const std::string name = InstanceName("Qerno行情", folder.Path() / "program");
  auto first = std::make_unique<TSingleInstance>(folder.Path() / "run", name);
  ASSERT_EQ(first->Acquire(), TSingleInstance::TResult::kFirst);
  int shows = 0;
  first->OnShowRequest = [&] { ++shows; };

  // One thread: the first answers once the second has stopped waiting for it.
  TSingleInstance second(folder.Path() / "run", name);
  second.SetReplyWait(50);
  EXPECT_EQ(second.Acquire(), TSingleInstance::TResult::kOtherRunning);
  EXPECT_EQ(second.OtherProcess(), 0);
  EXPECT_TRUE(WaitEvents([&] { return shows == 1; }, 15000));

  // Another title, or another program folder (another installation), is another program.
  TSingleInstance other(folder.Path() / "run", InstanceName("Other", folder.Path() / "program"));
  EXPECT_EQ(other.Acquire(), TSingleInstance::TResult::kFirst);
  TSingleInstance installation(folder.Path() / "run", InstanceName("Qerno行情", folder.Path() / "second"));
  EXPECT_EQ(installation.Acquire(), TSingleInstance::TResult::kFirst);

  // Once the first has gone, the next start is the first again.
  first.reset();
  TSingleInstance third(folder.Path() / "run", name);
  EXPECT_EQ(third.Acquire(), TSingleInstance::TResult::kFirst);
}

// Another program holding a folder: its lock, and its socket answering a later start as
// the program does, from a thread of its own.
class OtherProgram {
 public:
  OtherProgram(const TSingleInstance& probe, std::string answer)
      : lock_(QString::fromStdString(probe.LockPath().string())) {
    EXPECT_TRUE(lock_.tryLock(0));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = probe.ServerName();
    EXPECT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    path_ = path;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[16] = {};
      if (::read(client, request, sizeof request) > 0) asked_ = request;
      (void)!::write(client, answer.data(), answer.size());
      ::close(client);
    });
  }
  ~OtherProgram() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::string Asked() const { return asked_; }

 private:
  QLockFile lock_;
  std::string path_;
  int fd_ = -1;
  std::string asked_;
  std::thread thread_;
};

// A later start for a folder in use ends, and tells its user: a box when the program of
// the folder runs on another display, where its window is shown and not seen here.
TEST(SingleInstance, ALaterStartForTheFolderOfAProgramOnAnotherDisplaySaysSoInABox) {
  qerno::test::TempFolder folder;
  const auto run = folder.Path() / "run";
  std::filesystem::create_directories(run);
  const auto program = folder.Path() / "program";
  TSingleInstance probe(run, InstanceName(channel::kApplicationTitle, program));
  for (const std::string& display : {std::string(":99"), DisplayName()}) {
    SCOPED_TRACE(display);
    OtherProgram other(probe, "4242 " + display + "\n");
    channel::TRecordingMessageBoxes boxes;
    TStartOptions options;
    options.ProgramFolder = program;
    options.Boxes = &boxes;
    options.InstanceFolder = run;
    TProgram later(options);
    EXPECT_EQ(later.Start(), TProgram::TStart::kOtherInstance);
    EXPECT_EQ(other.Asked(), "show\n");
    if (display == DisplayName()) {
      EXPECT_TRUE(boxes.boxes.empty()) << "the window came up on this display";
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("显示 :99"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find("4242"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find(program.string()), std::string::npos) << boxes.boxes[0].text;
  }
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

TEST(InstanceName, IsAPlainFileNameForEachProgramFolder) {
  qerno::test::TempFolder folder;
  const auto program = folder.Path() / "program";
  std::filesystem::create_directories(program);
  const std::string name = InstanceName("Qerno行情/../x y", program);
  EXPECT_EQ(name.rfind("qerno-Qerno", 0), 0u) << name;
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
            std::string::npos);
  EXPECT_LT(name.size(), 100u);
  // The folder by another road is the same installation; another folder is another.
  EXPECT_EQ(InstanceName("Q", program), InstanceName("Q", folder.Path() / "program" / ".." / "program"));
  EXPECT_EQ(InstanceName("Q", program), InstanceName("Q", program / ""));
  EXPECT_NE(InstanceName("Q", program), InstanceName("Q", folder.Path() / "program2"));
}

// The running program's answer is read as bytes from another process, however it looks.
TEST(InstanceReply, IsAProcessAndADisplayOrNothing) {
  struct Case {
    std::string line;
    int64_t process;  // 0: refused
    std::string display;
  };
  const Case cases[] = {
      {"1234 :5\n", 1234, ":5"},
      {"1234 offscreen", 1234, "offscreen"},
      {"77\n", 77, ""},
      {"", 0, ""},
      {"x :5\n", 0, ""},
      {"0 :5\n", 0, ""},
      {"-3 :5\n", 0, ""},
      {"12a :5\n", 0, ""},
      {"99999999999999999999999 :5", 0, ""},
      {"12 :5\x1b[2J\n", 0, ""},
      {"12 " + std::string(300, 'd'), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto reply = ParseInstanceReply(c.line);
    if (c.process == 0) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->process, c.process);
    EXPECT_EQ(reply->display, c.display);
  }
}

// The user's runtime folder when the environment names one of the user's own; otherwise
// one of the program's below the temporary folder, never one the toolkit would guess.
TEST(DefaultInstanceFolder, IsTheUsersOwn) {
  qerno::test::TempFolder folder;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept = saved ? saved : "";
  const auto fallback = std::filesystem::temp_directory_path() / ("qerno-" + std::to_string(::getuid()));
  const auto own = folder.Path() / "own";
  const auto open = folder.Path() / "open";
  std::filesystem::create_directories(own);
  std::filesystem::create_directories(open);
  std::filesystem::permissions(own, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::filesystem::permissions(open, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::replace);
  struct Case {
    const char* what;
    std::optional<std::string> value;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, fallback},
      {"empty", std::string(), fallback},
      {"the user's own", own.string(), own},
      {"open to others", open.string(), fallback},
      {"missing", (folder.Path() / "missing").string(), fallback},
      {"relative", std::string("run"), fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.value) {
      ::setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(DefaultInstanceFolder(), c.expected);
  }
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace qerno::mainwin
