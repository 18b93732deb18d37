/*
 * Starts a helper program in its own process group, polls until it accepts loopback connections,
 * and later ends the group. pid_ ties the steps together: it is positive from a successful spawn
 * until the child has been reaped, and -1 otherwise. StartListening stops any earlier child first,
 * so one object holds at most one.
 */
#include "support/spawned_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/deadline_scale.h"

extern char** environ;

namespace qerno::test {

uint16_t PickFreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // Stays 0 when bind or getsockname fails, so 0 tells the caller that no port was found.
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool AcceptsOn(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

SpawnedProcess::~SpawnedProcess() { Stop(); }

bool SpawnedProcess::StartListening(const std::vector<std::string>& argv, uint16_t port,
                                    const std::filesystem::path& outputFile) {
  Stop();
  // posix_spawn takes pointers to mutable characters, so they point into this copy, which must
  // outlive the call. The list ends with a null pointer.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Comes after the open, since actions run in the order added: descriptor 2 then shares the
    // file just opened on 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that its helper processes can be stopped with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which is why Stop can signal the negated pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  // Unlike posix_spawnp, this does not search PATH, so argv[0] must be a usable path.
  const int spawned = posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  pid_ = pid;
  WaitBudget budget(std::chrono::seconds(10));
  while (!budget.Spent()) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its pid may be reused; clearing it keeps Stop from
      // signalling a stranger.
      pid_ = -1;
      return false;
    }
    if (AcceptsOn(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  return false;
}

void SpawnedProcess::Stop() {
  if (pid_ <= 0) return;
  // The process group is the program's own (set at spawn), so only its processes get it.
  ::kill(-pid_, SIGTERM);
  WaitBudget budget(std::chrono::seconds(3));
  bool ended = false;
  while (!budget.Spent()) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught, so the wait below can block without a time limit; it also reaps the
  // child.
  if (!ended) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace qerno::test
