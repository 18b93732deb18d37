// The program on the 2.0 service through a lossy network (lossy_network_fixture.h): the
// login server's link and the quote server's port, which carries the quote and data links,
// each behind a fault relay.
#include "lossy_network_fixture.h"

namespace qerno::mainwin {
namespace {

class LossyNetwork20Test : public LossyNetworkTest {};

TEST_P(LossyNetwork20Test, EveryPageAndFileIsTheSitesAfterALossyNetwork) { RunThroughALossyNetwork(); }

INSTANTIATE_TEST_SUITE_P(Protocol20, LossyNetwork20Test, ::testing::Values(TradingDaysCase{true, nullptr}),
                         TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin
