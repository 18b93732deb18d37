#pragma once
// A name server that takes queries and answers none, as on a dropped or captive network,
// for the code of one test and nothing else on the machine.
//
// The C library reads its name servers from /etc/resolv.conf, a file no test may change.
// So the test runs its body again, in a process of its own with a mount and a network
// namespace of its own (and a user namespace when it does not run as root): there
// /etc/resolv.conf names only 127.0.0.1 with a long time-out, and the body's silent server
// on 127.0.0.1:53 of that process's own loopback reads every query and answers none (but
// for two kinds of names a test may want answered, see SilentNameServer). A lookup of any
// other name then waits kStalledLookupMs before it fails.
//
//   TEST(Something, ClosesAtOnceWhileALookupStalls) {
//     const test::StalledResolverRun run = test::RunWithStalledResolver("Something.StalledBody");
//     if (run.skipped) GTEST_SKIP() << run.output;
//     EXPECT_TRUE(run.passed) << run.output;
//   }
//   TEST(Something, StalledBody) {
//     QERNO_STALLED_RESOLVER_BODY(server);  // skips unless run by the test above
//     ... start what looks a name up; server.WaitForQueries(1) ...
//   }
//
// Only a machine that gives no process namespaces of its own (a container without the
// rights to make them) cannot run such a test; it is skipped there with the reason.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline_scale.h"
#include "support/no_wait.h"
#include "support/temp_folder.h"

extern char** environ;

namespace qerno::test {

// How long a lookup waits for the silent server before it fails: the far delay of a check
// that nothing waited (no_wait.h), as the resolver's most tries of a short time-out each.
// A body process ends only once the try running then has ended (the tries after it find
// the silent server gone and end at once), so a try is short.
inline constexpr int kStalledLookupTries = 5;
inline constexpr int kStalledLookupMs = kStalledLookupTries * 12'000;
static_assert(kStalledLookupMs >= kFarDelayMs);
// A name that is in no hosts file: only the name server could answer it.
inline constexpr char kStalledHost[] = "quotes.stalled-lookup.example";

inline constexpr char kStalledResolverVariable[] = "QERNO_STALLED_RESOLVER";
// The exit status of a body process that found no stalled resolver to run with.
inline constexpr int kStalledResolverUnavailable = 77;

struct StalledResolverRun {
  bool skipped = false;
  bool passed = false;
  std::string output;  // what the body process wrote (the reason, when skipped)
};

namespace stalled_detail {

// Between fork and exec only async-signal-safe calls: write() of prepared texts.
inline void Say(const char* text) {
  ssize_t ignored = ::write(2, text, std::strlen(text));
  (void)ignored;
}

inline void SayErrno(const char* what) {
  char digits[16];
  int value = errno;
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 15);
  Say(what);
  Say(" failed, errno ");
  while (n > 0) {
    const char c[2] = {digits[--n], 0};
    Say(c);
  }
  Say("\n");
}

inline bool WriteFileFd(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
  ::close(fd);
  return ok;
}

}  // namespace stalled_detail

// Runs the test `bodyTest` ("Suite.Name") of this program in a process whose resolver asks
// only the silent server; waits for it and reports what it wrote.
inline StalledResolverRun RunWithStalledResolver(const std::string& bodyTest) {
  StalledResolverRun run;
  TempFolder folder;
  const std::string resolvConf =
      folder.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:" +
                                      std::to_string(kStalledLookupMs / kStalledLookupTries / 1000) +
                                      " attempts:" + std::to_string(kStalledLookupTries) + "\n")
          .string();
  const std::string nsswitch = folder.Write("nsswitch.conf", "hosts: files dns\n").string();
  const std::string outputPath = (folder.Path() / "output.txt").string();
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) {
    run.skipped = true;
    run.output = "this program's own path is unknown";
    return run;
  }
  // Everything the child needs is made here, before the fork.
  const std::string filter = "--gtest_filter=" + bodyTest;
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
  variables.push_back(std::string(kStalledResolverVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
  const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output < 0) {
    run.skipped = true;
    run.output = "no file for the body's output";
    return run;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    using namespace stalled_detail;
    ::dup2(output, 1);
    ::dup2(output, 2);
    // As root the mount and network namespaces alone; otherwise inside a user namespace of
    // our own, where this process is root over its own namespaces.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        SayErrno("making namespaces of its own (unshare)");
        ::_exit(kStalledResolverUnavailable);
      }
      if (!WriteFileFd("/proc/self/setgroups", "deny") || !WriteFileFd("/proc/self/uid_map", uidMap.c_str()) ||
          !WriteFileFd("/proc/self/gid_map", gidMap.c_str())) {
        SayErrno("mapping the user into its own namespace");
        ::_exit(kStalledResolverUnavailable);
      }
    }
    // Private before anything is mounted: no mount of this process may reach the machine's.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      SayErrno("making the mounts private");
      ::_exit(kStalledResolverUnavailable);
    }
    if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      SayErrno("putting its own file over /etc/resolv.conf");
      ::_exit(kStalledResolverUnavailable);
    }
    // Without one, the C library's own order asks the name server first anyway.
    ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr);
    // The new network's loopback, down until raised: the body's servers listen there.
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::memcpy(loopback.ifr_name, "lo", 3);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &loopback) != 0 ||
        ((loopback.ifr_flags |= IFF_UP), ::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)) {
      SayErrno("raising the loopback of its own network");
      ::_exit(kStalledResolverUnavailable);
    }
    ::close(control);
    ::execve(self.c_str(), argv.data(), envp.data());
    SayErrno("starting the body process (execve)");
    ::_exit(127);
  }
  ::close(output);
  if (pid < 0) {
    run.skipped = true;
    run.output = "fork failed";
    return run;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(outputPath, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.skipped = code == kStalledResolverUnavailable;
  run.passed = code == 0;
  if (run.skipped) run.output = "no stalled resolver on this machine: " + run.output;
  return run;
}

inline bool InStalledResolverProcess() { return std::getenv(kStalledResolverVariable) != nullptr; }

// The name server of the body process: 127.0.0.1:53 on the process's own loopback. It
// reads every query and answers none, except for names whose first label asks otherwise:
// "missing.<anything>" is answered at once with "no such name", and "loopback.<anything>"
// with 127.0.0.1 (IPv4 only), so a test can also show what follows a lookup that ends.
class SilentNameServer {
 public:
  SilentNameServer() = default;
  ~SilentNameServer() {
    if (stop_ >= 0) {
      const uint64_t one = 1;
      ssize_t ignored = ::write(stop_, &one, sizeof one);
      (void)ignored;
    }
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    if (stop_ >= 0) ::close(stop_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // Binds and starts serving; the reason when it could not.
  std::string Start() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return "no name server socket on 127.0.0.1:53: " + std::string(std::strerror(errno));
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) return "no eventfd: " + std::string(std::strerror(errno));
    thread_ = std::thread([this] { Serve(); });
    return {};
  }

  // The queries received so far (each attempt of a lookup is one, or two for A and AAAA).
  int Queries() const { return queries_.load(); }

  // Until at least `count` queries have come; false when the time ran out first.
  bool WaitForQueries(int count, int timeoutMs = 10000) const {
    WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
    while (Queries() < count) {
      if (budget.Spent()) return Queries() >= count;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  void Serve() {
    unsigned char query[1024];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      ++queries_;
      const std::string reply = Answer(query, static_cast<size_t>(n));
      if (!reply.empty()) {
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    }
  }

  // The answer for the names a test asks for; empty (no answer at all) for every other.
  static std::string Answer(const unsigned char* query, size_t length) {
    if (length < 12 + 1) return {};
    size_t at = 12;
    const size_t firstLabel = query[at];
    const std::string label(reinterpret_cast<const char*>(query + at + 1), std::min(firstLabel, length - at - 1));
    while (at < length && query[at] != 0) at += size_t{query[at]} + 1;
    if (at + 5 > length) return {};
    const size_t questionEnd = at + 5;  // the root label, the type and the class
    const unsigned type = (unsigned{query[at + 1]} << 8) | query[at + 2];
    const bool missing = label == "missing";
    const bool loopback = label == "loopback";
    if (!missing && !loopback) return {};
    std::string reply(reinterpret_cast<const char*>(query), questionEnd);
    reply[2] = static_cast<char>(0x80 | (query[2] & 0x79));  // a reply, the query's opcode and RD
    reply[3] = static_cast<char>(0x80 | (missing ? 3 : 0));  // recursion available; NXDOMAIN or none
    const bool withAddress = loopback && type == 1;
    const char counts[8] = {0, 1, 0, static_cast<char>(withAddress ? 1 : 0), 0, 0, 0, 0};
    reply.replace(4, 8, counts, 8);
    if (withAddress) {
      // The question's name, type A, class IN, a minute, four bytes: 127.0.0.1.
      const char record[16] = {'\xC0', 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
      reply.append(record, sizeof record);
    }
    return reply;
  }

  int fd_ = -1;
  int stop_ = -1;
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// Starts the silent server and checks that a lookup really asks it; a body process that
// can not have either ends with kStalledResolverUnavailable, which the test reports as a
// skip with the reason.
inline void StartStalledResolver(SilentNameServer& server) {
  const std::string failed = server.Start();
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    std::fflush(stderr);
    std::_Exit(kStalledResolverUnavailable);
  }
  // A lookup of its own, left to fail on its own long after this process has ended.
  std::thread([] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo("probe.stalled-lookup.example", nullptr, &hints, &found) == 0) ::freeaddrinfo(found);
  }).detach();
  if (!server.WaitForQueries(1)) {
    std::fprintf(stderr, "the resolver does not ask the name server that /etc/resolv.conf names\n");
    std::fflush(stderr);
    std::_Exit(kStalledResolverUnavailable);
  }
}

// Times what must end without waiting for the stalled lookup, from its making: in wall time,
// within kNoWaitBound, a quarter of the lookup's time (no_wait.h).
class LookupFreeTimer {
 public:
  ::testing::AssertionResult EndedWithoutTheLookup() const {
    if (wall_.Elapsed() < kNoWaitBound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ended after " << wall_.Elapsed().count()
                                         << " ms of wall time: the stalled lookup takes " << kStalledLookupMs << " ms";
  }

 private:
  WallTimer wall_;
};

}  // namespace qerno::test

// The first line of a body test: skips unless the process is the one its test started,
// then starts the silent server `server`.
#define QERNO_STALLED_RESOLVER_BODY(server)                                                     \
  if (!::qerno::test::InStalledResolverProcess()) GTEST_SKIP() << "run by its test, in a process of its own"; \
  ::qerno::test::SilentNameServer server;                                                       \
  ::qerno::test::StartStalledResolver(server)
