/*
 * Checks how codes enter the global subscription list and how that list leaves for the site.
 * Subscribe fills SubscribedCodes, subject to the session, the code range and the composite legs;
 * SendSubscription then hands the codes to a requester, while the UDP functions send them as
 * fixed-size lists. The list, the session and the mode are globals shared by the tests, so each
 * test sets the state it needs before subscribing.
 */
#include "quotechannel/protocol/subscriptions.h"

#include <gtest/gtest.h>

#include <vector>

#include "quotechannel/login/login_fixture.h"
#include "quotechannel/store/composite.h"

namespace qerno::test {}
namespace qerno::channel::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;
namespace {

// Keeps the list's order, so comparisons with it check position as well as membership.
std::vector<int32_t> Codes() {
  std::vector<int32_t> codes;
  for (const auto& entry : SubscribedCodes) codes.push_back(entry.code);
  return codes;
}

class SubscriptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    SubscribedCodes.clear();
    CompositeCodes = {};
    // Set after the reset because Subscribe ignores codes while SessionId is 0 or -1.
    SessionId = 7;
  }
  void TearDown() override {
    SubscribedCodes.clear();
    CompositeCodes = {};
    // A test may have pointed this at a requester on its own stack, which is gone by now.
    QuoteListRequester = saved_;
    ResetSessionGlobals();
  }
  TQuoteListRequester* saved_ = QuoteListRequester;
  // The composite must be at least kFirstCompositeIndex: a smaller one gives a negative offset,
  // which the cast turns into a huge index.
  void SetLegs(int composite, int32_t legA, int32_t legB) {
    CompositeCodes[static_cast<size_t>(composite - kFirstCompositeIndex)].LegA = legA;
    CompositeCodes[static_cast<size_t>(composite - kFirstCompositeIndex)].LegB = legB;
  }
};

// The list holds 40 codes: the 41st pushes out code 1 and leaves 2 to 41 in order.
TEST_F(SubscriptionsTest, OldestCodeLeavesAtFortyOne) {
  for (int code = 1; code <= 41; ++code) Subscribe(code);
  std::vector<int32_t> expected;
  for (int code = 2; code <= 41; ++code) expected.push_back(code);
  EXPECT_EQ(Codes(), expected);
  // A second subscription keeps the place.
  Subscribe(2);
  EXPECT_EQ(Codes(), expected);
  EXPECT_TRUE(IsSubscribed(41));
  EXPECT_FALSE(IsSubscribed(1));
}

TEST_F(SubscriptionsTest, RefusedCodes) {
  SessionId = 0;
  Subscribe(5);
  SessionId = -1;
  Subscribe(6);
  SessionId = 7;
  // Both ends of the range 0 to 10000 are accepted; -1 and 10001 lie just outside it.
  for (const int32_t code : {-1, 10001, 65535, INT32_MIN}) Subscribe(code);
  EXPECT_TRUE(SubscribedCodes.empty());
  Subscribe(0);
  Subscribe(10000);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{0, 10000}));
}

TEST_F(SubscriptionsTest, CompositesWithTheArbitrageDisplay) {
  struct Case {
    const char* name;
    bool shown;
    int32_t legA, legB;
    std::vector<int32_t> expected;
  };
  // Legs are added both or not at all: with legs 0 and 30, the valid 30 stays out too.
  const Case cases[] = {
      {"legs instead of the composite", true, 20, 30, {20, 30}},
      {"a leg of 0 adds nothing", true, 0, 30, {}},
      {"a leg beyond the table adds nothing", true, 20, 10001, {}},
      {"a composite leg is not followed", true, 816, 30, {}},
      {"display off: the composite itself", false, 20, 30, {815}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SubscribedCodes.clear();
    ArbitrageShown = c.shown;
    SetLegs(815, c.legA, c.legB);
    // The legs of 816 lead back to 815, so following composite legs would go in a circle.
    SetLegs(816, 815, 815);
    Subscribe(815);
    EXPECT_EQ(Codes(), c.expected);
  }
  // A leg already present is not added twice.
  SubscribedCodes.clear();
  ArbitrageShown = true;
  SetLegs(815, 20, 30);
  Subscribe(30);
  Subscribe(815);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{30, 20}));
}

class RecordingRequester : public TQuoteListRequester {
 public:
  bool QuoteListBusy() const override { return busy; }
  // Stays busy until the test clears the flag, like a request still in progress.
  bool QueueQuoteList(std::vector<uint16_t> codes) override {
    queued.push_back(std::move(codes));
    busy = true;
    return true;
  }
  bool busy = false;
  std::vector<std::vector<uint16_t>> queued;
};

TEST_F(SubscriptionsTest, SendSubscriptionQueuesACopyOnceInNewMode) {
  RecordingRequester requester;
  QuoteListRequester = &requester;
  Subscribe(3);
  Subscribe(9);

  EXPECT_FALSE(SendSubscription());  // not NewMode: the timer's UDP lists carry the codes
  NewMode = true;
  EXPECT_TRUE(SendSubscription());
  EXPECT_FALSE(SendSubscription());  // the first is still running
  ASSERT_EQ(requester.queued.size(), 1u);
  EXPECT_EQ(requester.queued[0], (std::vector<uint16_t>{3, 9}));

  // The queued copy does not follow later changes.
  Subscribe(11);
  EXPECT_EQ(requester.queued[0].size(), 2u);

  // With busy cleared and NewMode still on, only the missing session can cause the refusal.
  requester.busy = false;
  SessionId = 0;
  EXPECT_FALSE(SendSubscription());
}

class SubscriptionListTest : public LoginFixture {};

TEST_F(SubscriptionListTest, UdpListsArePaddedForTheSite) {
  ASSERT_TRUE(exchange_->Connect(Input()));
  SubscribedCodes.clear();
  CodeCount = 100;
  Subscribe(5);
  Subscribe(150);  // subscribed, but beyond the code table: left out of quote lists
  Subscribe(7);

  const TUdpCodeList list = SubscribedCodeList();
  ASSERT_TRUE(SendUdpCodeList(ccSetCodeList, 0, 0, list));
  ASSERT_TRUE(SendUdpQuoteRequest(ccQuoteList54, 0, 0, list));
  ASSERT_TRUE(WaitEvents([&] { return site_->CountOf(ccQuoteList54) == 1; }, 15000));

  std::vector<uint16_t> setList(40, 0xFFFF), quoteList(40, 0xFFFF);
  setList[0] = 5, setList[1] = 150, setList[2] = 7;
  // Leaving out 150 closes the gap: 7 moves from index 2 to 1, and 0xFFFF fills the rest of the 40
  // places.
  quoteList[0] = 5, quoteList[1] = 7;
  EXPECT_EQ(site_->LastOf(ccSetCodeList)->request->Codes, setList);
  EXPECT_EQ(site_->LastOf(ccQuoteList54)->request->Codes, quoteList);
  CodeCount = 0;
  SubscribedCodes.clear();
}

}  // namespace
}  // namespace qerno::channel::test
