#include "quotetable/fact_sheet_fetcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <string>

#include "support/stalled_resolver.h"

namespace qerno::quotetable {
namespace {

// The fact-sheet panel closed while both its fetches still wait for the server's name,
// from a name server that never answers: the close used to wait for the lookups (ten
// seconds and more) on the GUI thread.
TEST(FactSheetFetcherTest, ClosingDoesNotWaitForAStalledLookup) {
  const test::StalledResolverRun run = test::RunWithStalledResolver("FactSheetFetcherTest.StalledLookupBody");
  if (run.skipped) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(FactSheetFetcherTest, StalledLookupBody) {
  QERNO_STALLED_RESOLVER_BODY(server);
  int replies = 0;
  auto fetcher = std::make_unique<TFactSheetFetcher>(
      [&](TCodeBlackModel::TRequest, uint64_t, const std::string&) { ++replies; });
  const std::string base = std::string("http://") + test::kStalledHost + "/f10/";
  const int asked = server.Queries();
  fetcher->Start(TCodeBlackModel::TRequest::kCaptions, base + "cap.txt", 1);
  fetcher->Start(TCodeBlackModel::TRequest::kTopic, base + "topic1.txt", 2);
  ASSERT_TRUE(fetcher->Busy(TCodeBlackModel::TRequest::kCaptions));
  ASSERT_TRUE(fetcher->Busy(TCodeBlackModel::TRequest::kTopic));
  ASSERT_TRUE(server.WaitForQueries(asked + 2));
  ::qerno::test::LookupFreeTimer closing;
  fetcher.reset();
  EXPECT_TRUE(closing.EndedWithoutTheLookup());
  QCoreApplication::processEvents();  // what the cancelled fetches posted finds nobody
  EXPECT_EQ(replies, 0);
}

}  // namespace
}  // namespace qerno::quotetable
