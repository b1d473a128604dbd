#include "modules/hostprobe/ConnectionRule.h"

#include <gtest/gtest.h>

#include "platform/reachability/NetworkReachability.h"

using namespace platform;

namespace {

struct FlagCase {
    const char* name;
    uint32_t flags;
    bool connected;
};

class ConnectionRuleTest : public testing::TestWithParam<FlagCase> {};

TEST_P(ConnectionRuleTest, DecidesOnFlags) {
    EXPECT_EQ(FlagsMeanConnected(GetParam().flags), GetParam().connected) << GetParam().name;
}

constexpr uint32_t R = kReachabilityFlagsReachable;
constexpr uint32_t Required = kReachabilityFlagsConnectionRequired;
constexpr uint32_t OnTraffic = kReachabilityFlagsConnectionOnTraffic;
constexpr uint32_t OnDemand = kReachabilityFlagsConnectionOnDemand;
constexpr uint32_t Intervention = kReachabilityFlagsInterventionRequired;

INSTANTIATE_TEST_SUITE_P(
    FlagRows, ConnectionRuleTest,
    testing::Values(FlagCase{"nothing", 0, false},
                    FlagCase{"reachable", R, true},
                    FlagCase{"reachable_required", R | Required, false},
                    FlagCase{"reachable_required_on_traffic", R | Required | OnTraffic, true},
                    FlagCase{"reachable_required_on_traffic_intervention",
                             R | Required | OnTraffic | Intervention, false},
                    FlagCase{"reachable_required_on_demand", R | Required | OnDemand, true},
                    FlagCase{"reachable_required_on_demand_intervention",
                             R | Required | OnDemand | Intervention, false},
                    // Without a connection to set up, the other bits do not count.
                    FlagCase{"reachable_intervention", R | Intervention, true},
                    FlagCase{"unreachable_on_demand", Required | OnDemand, false},
                    // Bits the rule does not look at change nothing.
                    FlagCase{"reachable_other_bits", R | 0x1u | 0x10000u | 0x40000u, true},
                    FlagCase{"other_bits_only", 0x1u | 0x10000u, false}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

}  // namespace
