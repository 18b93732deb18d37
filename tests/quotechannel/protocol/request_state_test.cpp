/*
 * Checks how a failed request is put back so that its data can be asked for again, and how the
 * history sync bytes are looked up. A failure clears either one K-line byte, chosen by code and
 * SubArg, or the Ready flag of a series, depending on the request. The tables are globals, so the
 * fixture resets them before and after each test.
 */
#include "quotechannel/protocol/request_state.h"

#include <gtest/gtest.h>

namespace qerno::channel {
namespace {

class RequestStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRequestState(); }
  void TearDown() override { ResetRequestState(); }
};

// Every K-line byte starts as requested and Ready as 0, so a reset that touches too much shows up
// as well as one that is missing. Day bars with SubArg 1 must free byte 1 alone; SubArg 8 or -1
// names no kind and must free nothing.
TEST_F(RequestStateTest, FailureResetClearsOnlyWhatTheRequestSet) {
  struct Case {
    const char* name;
    int16_t type;
    int32_t code;
    int32_t subArg;
    int klineKind;  // the kind whose byte must go back to 0, -1 for none
    bool ready;     // whether the series becomes ready
  };
  const Case cases[] = {
      {"day bars, week kind", ccDayBars, 5, 1, 1, false},
      {"minute K-lines", ccMinuteKLines, 10000, 4, 4, false},
      {"day bars, kind beyond the table", ccDayBars, 5, 8, -1, false},
      {"day bars, negative kind", ccDayBars, 5, -1, -1, false},
      {"other type with a kind-like SubArg", ccTradeData, 5, 3, -1, false},
      {"comparison series", ccComparisonData, 7, 0, -1, true},
      {"SubArg 20", ccTradeData, 7, 20, -1, true},
      {"tick file", ccTickFile, 7, 0, -1, true},
      {"period bars", ccPeriodBars, 7, 150, -1, true},
  };
  for (const Case& c : cases) {
    ResetRequestState();
    auto& state = KLineRequestState[static_cast<size_t>(c.code)];
    state.State.fill(kKLineRequested);
    SeriesRequestState[static_cast<size_t>(c.code)].Ready = 0;
    TTcpRequest request = MakeTcpRequest(c.type, c.code);
    request.SubArg = c.subArg;
    ResetRequestStateAfterFailure(request);
    for (int kind = 0; kind < kRequestPeriodKinds; ++kind) {
      EXPECT_EQ(state.State[static_cast<size_t>(kind)], kind == c.klineKind ? kKLineNotRequested : kKLineRequested)
          << c.name << " kind " << kind;
    }
    EXPECT_EQ(SeriesRequestState[static_cast<size_t>(c.code)].Ready, c.ready ? 1 : 0) << c.name;
  }
}

// The tables take codes 0 to 10000, so -1 and 10001 lie just outside either end; the extremes
// cover index arithmetic that might wrap.
TEST_F(RequestStateTest, FailureResetIgnoresCodesOutsideTheTables) {
  for (int32_t code : {-1, 10001, INT32_MIN, INT32_MAX}) {
    TTcpRequest request = MakeTcpRequest(ccDayBars, code);
    ResetRequestStateAfterFailure(request);  // must not write anywhere
  }
  SUCCEED();
}

// The leg asks for code 3, but its tag names composite 812. Both bytes must be cleared, as the
// composite also waits for this leg.
TEST_F(RequestStateTest, FailedCompositeLegFreesTheComposite) {
  KLineRequestState[812].State[0] = kKLineRequested;
  KLineRequestState[3].State[0] = kKLineRequested;
  TTcpRequest leg = MakeTcpRequest(ccDayBars, 3);
  SetCompositeLegTag(leg, 'A', 812);
  ResetRequestStateAfterFailure(leg);
  EXPECT_EQ(KLineRequestState[812].State[0], kKLineNotRequested);
  EXPECT_EQ(KLineRequestState[3].State[0], kKLineNotRequested);
}

// Kinds 0 to 2 and codes 0 to 10000 have a byte; anything else yields a null pointer, which
// callers must check before writing.
TEST_F(RequestStateTest, HistorySyncHasAByteForEveryCode) {
  ASSERT_NE(HistorySyncByte(kHistoryTickFile, 10000), nullptr);
  *HistorySyncByte(kHistoryTickFile, 10000) = 1;
  EXPECT_EQ(HistorySyncState[2][10000], 1);
  EXPECT_EQ(HistorySyncByte(3, 0), nullptr);
  EXPECT_EQ(HistorySyncByte(-1, 0), nullptr);
  EXPECT_EQ(HistorySyncByte(0, 10001), nullptr);
  EXPECT_EQ(HistorySyncByte(0, -1), nullptr);
  EXPECT_EQ(SeriesRequestState[0].Ready, 1);  // nothing outstanding at the start
}

}  // namespace
}  // namespace qerno::channel
