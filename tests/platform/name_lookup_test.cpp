#include "platform/name_lookup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net_common.h"
#include "support/stalled_resolver.h"

namespace qerno::platform {
namespace {

bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1;
}

// What needs no name server is answered in the constructor, and says so on its descriptor.
TEST(NameLookupTest, AnswersWithoutAServerAtOnce) {
  struct Case {
    const char* name;
    std::string host;
    std::optional<uint32_t> address;
  };
  const Case cases[] = {
      {"dotted", "10.1.2.3", 0x0A010203u},
      {"empty", "", std::nullopt},
      {"longer than a name may be", std::string(254, 'a'), std::nullopt},
      {"with a NUL", std::string("a\0b.example", 11), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NameLookup lookup(c.host);
    EXPECT_TRUE(lookup.Done());
    EXPECT_TRUE(Readable(lookup.ReadyFd()));
    EXPECT_EQ(lookup.Address(), c.address);
  }
  // A name goes to the resolver (here the hosts file) and is waited for.
  const NameLookup local("localhost");
  ASSERT_TRUE(local.Wait(-1, 10000));
  EXPECT_EQ(local.Address(), kIpv4Loopback);
}

// Against a name server that never answers: a stop or a time-out ends the wait at once, and
// a lookup dropped meanwhile leaves its thread to end on its own.
TEST(NameLookupTest, WaitsEndWithoutTheStalledServer) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("NameLookupTest.StalledBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(NameLookupTest, StalledBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  const int asked = server.Queries();
  auto lookup = std::make_unique<NameLookup>(test::kStalledHost);
  ASSERT_TRUE(server.WaitForQueries(asked + 1));
  EXPECT_FALSE(lookup->Done());
  EXPECT_EQ(lookup->Address(), std::nullopt);

  const int stop = ::eventfd(1, EFD_CLOEXEC);  // already signalled
  ::qerno::test::LookupFreeTimer from;
  EXPECT_FALSE(lookup->Wait(stop, -1));
  EXPECT_FALSE(lookup->Wait(-1, 200));
  ::close(stop);
  // Several dropped in a row, as a user who opens and closes a window again and again.
  std::vector<std::unique_ptr<NameLookup>> more;
  for (int i = 0; i < 8; ++i) more.push_back(std::make_unique<NameLookup>(test::kStalledHost));
  more.clear();
  lookup.reset();
  EXPECT_TRUE(from.EndedWithoutTheLookup());
}

// A run that ends while its lookups stall, some of their threads not yet begun: the leak
// check at its end finds nothing of theirs lost, run after run.
TEST(NameLookupTest, ARunEndingWhileLookupsStallLosesNothing) {
  for (int run = 0; run < 5; ++run) {
    const test::StalledResolverRun ended = test::RunWithStalledResolver("NameLookupTest.EndingBody");
    if (ended.skipped) GTEST_SKIP() << ended.output;
    ASSERT_TRUE(ended.passed) << "run " << run << ": " << ended.output;
  }
}

TEST(NameLookupTest, EndingBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  std::vector<std::unique_ptr<NameLookup>> lookups;
  for (int i = 0; i < 64; ++i) lookups.push_back(std::make_unique<NameLookup>(test::kStalledHost));
  lookups.clear();
  // The end of the program at once, as a window closed while the lookups run ends it.
  std::exit(0);
}

}  // namespace
}  // namespace qerno::platform
