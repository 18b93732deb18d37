// The standalone program: options, live mode over real sockets, clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "site19_client.h"
#include "support/deadline_scale.h"
#include "support/wait_events.h"

namespace qerno::peers {
namespace {

using namespace qerno::peers::test;

// Runs the site program as a child process and checks it from outside: through the line it prints,
// its sockets and its exit status. Launch connects the child's stdout to a pipe, and the two
// serving tests read the UDP and TCP ports from its first line before they open a client. They end
// the child with SIGTERM and expect WaitExit to give 0, while the bad-option test sends no signal
// and expects 2.
struct Program {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// Takes args by value because execv wants writable char pointers; they point into these strings,
// which must live until the exec. A failed pipe or fork leaves pid at -1, which the callers'
// ASSERT_GT catches.
Program Launch(std::vector<std::string> args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    static std::string program = QERNO_SITE19_PROGRAM;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 differs from the 0 and 2 the tests expect.
    _exit(127);
  }
  // With the parent's write end closed, a child that ends without printing gives fgets an end of
  // file instead of an endless wait.
  close(pipeFds[1]);
  return {pid, fdopen(pipeFds[0], "r")};
}

// Waits for the program to end; its exit status, or -1 when it did not end in time.
int WaitExit(pid_t pid, int timeoutMs) {
  qerno::test::WaitBudget budget{std::chrono::milliseconds(timeoutMs)};
  while (!budget.Spent()) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs. A child killed by a signal counts as 128, so
    // dying from an unhandled SIGTERM can't pass for a clean stop.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie is left behind.
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(Site19Program, LiveNewModeSiteServesAndStopsOnSigterm) {
  // A Monday morning: the market trades then, whatever the hour of the machine's clock.
  Program p = Launch({"--bind", "127.0.0.1", "--live", "--rate", "2000", "--newmode", "--zlib", "--time",
                      "2026-12-14 10:30:00"});
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(p.out);
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, p.out));
  unsigned udp = 0, tcp = 0;
  ASSERT_EQ(std::sscanf(line, "qerno-site19 on 127.0.0.1 udp %u tcp %u", &udp, &tcp), 2) << line;
  EXPECT_NE(std::string(line).find("newmode live"), std::string::npos);

  UdpClient client;
  client.Send(static_cast<uint16_t>(udp), 11000, 0);
  auto login = client.Receive(2000);
  ASSERT_TRUE(login);
  const uint16_t session = HeaderOf(login->bytes).session;
  ASSERT_GT(session, 0);
  client.Send(static_cast<uint16_t>(udp), 200, static_cast<int16_t>(session), 0, 0, {1, 2, 3});
  int batches = 0;
  // Datagrams with other commands are skipped, up to 200 in total; one second of silence fails the
  // test.
  for (int i = 0; i < 200 && batches < 3; ++i) {
    auto d = client.Receive(1000);
    ASSERT_TRUE(d);
    if (HeaderOf(d->bytes).command == 1) ++batches;
  }
  EXPECT_EQ(batches, 3);

  auto port = TcpExchange(static_cast<uint16_t>(tcp), Request(20202));
  ASSERT_TRUE(port);
  ASSERT_EQ(port->size(), 6u);  // length-first framing
  EXPECT_EQ(ReadU16(*port, 4), udp);

  kill(p.pid, SIGTERM);
  EXPECT_EQ(WaitExit(p.pid, 15000), 0);
  fclose(p.out);
}

// The server time of a 998 reply to a logged-in client.
double ServerTimeOf(UdpClient& client, unsigned udp, uint16_t session) {
  client.Send(static_cast<uint16_t>(udp), 998, static_cast<int16_t>(session));
  // Other datagrams may arrive before the reply. The 0 returned on failure lies below any expected
  // time, so it fails the caller's lower bound or makes its wait poll again.
  for (int i = 0; i < 50; ++i) {
    auto reply = client.Receive(1000);
    if (!reply) return 0;
    if (HeaderOf(reply->bytes).command == 998) return ReadF64(reply->bytes, 32);
  }
  return 0;
}

TEST(Site19Program, StartSetsTheClockAndLetsItRun) {
  // A night after midnight, whatever the machine's clock says.
  Program p = Launch({"--bind", "127.0.0.1", "--start", "2026-12-15 00:30:00"});
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(p.out);
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, p.out));
  unsigned udp = 0, tcp = 0;
  ASSERT_EQ(std::sscanf(line, "qerno-site19 on 127.0.0.1 udp %u tcp %u", &udp, &tcp), 2) << line;

  UdpClient client;
  client.Send(static_cast<uint16_t>(udp), 11000, 0);
  auto login = client.Receive(2000);
  ASSERT_TRUE(login);
  const uint16_t session = HeaderOf(login->bytes).session;
  const double start = DateTimeFromParts(2026, 12, 15, 0, 30, 0);
  const double first = ServerTimeOf(client, udp, session);
  EXPECT_GE(first, start);
  // Times count in days, so 60.0 / 86400 allows one minute.
  EXPECT_LT(first, start + 60.0 / 86400);
  // The clock runs on: a later reply reads a later time.
  double later = first;
  // Each poll sends a new request and stores the reading in later, so the check below sees the
  // very value that ended the wait.
  ASSERT_TRUE(qerno::test::WaitUntil([&] { return (later = ServerTimeOf(client, udp, session)) > first; }, 10000));
  EXPECT_LT(later, start + 60.0 / 86400);

  kill(p.pid, SIGTERM);
  EXPECT_EQ(WaitExit(p.pid, 15000), 0);
  fclose(p.out);
}

TEST(Site19Program, RefusesBadOptions) {
  // Some values fail only on range: 70000 exceeds 65535, and February 2026 has 28 days. A lone
  // option such as "--time" lacks its value.
  const std::vector<std::vector<std::string>> cases = {
      {"--udp-port", "70000"}, {"--tcp-port", "x"}, {"--rate", "0"}, {"--bind", "localhost"}, {"--what"}, {"--udp-port"},
      {"--time", "2026-02-31 10:00:00"}, {"--time", "2026-12-14"}, {"--time", "2026-12-14 25:00:00"}, {"--time"},
      {"--start", "2026-12-14 09:60:00"}, {"--start", "tomorrow"}, {"--start"},
  };
  for (const auto& args : cases) {
    Program p = Launch(args);
    ASSERT_GT(p.pid, 0);
    EXPECT_EQ(WaitExit(p.pid, 15000), 2) << args[0];
    fclose(p.out);
  }
}

}  // namespace
}  // namespace qerno::peers
