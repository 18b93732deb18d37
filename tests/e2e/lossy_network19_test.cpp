// The program on the 1.9 site through a lossy network (lossy_network_fixture.h): the site's
// UDP port and its TCP data port each behind a fault relay.
#include "lossy_network_fixture.h"

namespace qerno::mainwin {
namespace {

class LossyNetwork19Test : public LossyNetworkTest {};

TEST_P(LossyNetwork19Test, EveryPageAndFileIsTheSitesAfterALossyNetwork) { RunThroughALossyNetwork(); }

INSTANTIATE_TEST_SUITE_P(Protocol19, LossyNetwork19Test, ::testing::Values(TradingDaysCase{false, nullptr}),
                         TradingDaysCaseName);

}  // namespace
}  // namespace qerno::mainwin
