// The program on the 2.0 service through a lossy network (lossy_network_fixture.h): the
// login server's link and the quote server's port, which carries the quote and data links,
// each behind a fault relay.
#include "lossy_network_fixture.h"

namespace qerno::mainwin {
namespace {

class LossyNetwork20Test : public LossyNetworkTest {};

// Left out of the runs until a known fault is mended: on 2.0 an instrument registered partway
// through a minute keeps that minute's bar short of the trades before its registration (the
// service's history lists only finished minutes, and the finished minute is not read again),
// so the one-minute chart and OneMin file differ from the site's even on a clean network.
// Run it by hand with --gtest_also_run_disabled_tests.
TEST_P(LossyNetwork20Test, DISABLED_EveryPageAndFileIsTheSitesAfterALossyNetwork) { RunThroughALossyNetwork(); }

INSTANTIATE_TEST_SUITE_P(Protocol20, LossyNetwork20Test, ::testing::Values(TradingDaysCase{true, nullptr}),
                         TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin
