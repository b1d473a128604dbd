/*
 * Checks the rule that turns reachability flags into a yes or no, and the way it is applied to two
 * address families. The first table feeds flag combinations straight to FlagsMeanConnected. The
 * second replaces the network question with a lambda that answers from the row and logs the family
 * asked for, so both the result and the order of questions are compared without a network.
 */
#include "modules/hostprobe/ConnectionRule.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <optional>
#include <vector>

#include "platform/reachability/NetworkReachability.h"

using namespace platform;

namespace {

struct FlagCase {
    const char* name;
    uint32_t flags;
    bool connected;
};

class ConnectionRuleTest : public testing::TestWithParam<FlagCase> {};

// A required connection counts when it can come up by itself, on traffic or on demand, and needs
// no intervention. So R | Required fails, adding OnTraffic passes, and adding Intervention as well
// fails again.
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

// What the question for one family answers: nothing when it cannot be
// asked, else the flags.
struct FamiliesCase {
    const char* name;
    std::optional<uint32_t> ipv4;
    std::optional<uint32_t> ipv6;
    bool connected;
    // The families in the order they must be asked; a lone AF_INET means that IPv6 must not be
    // asked at all.
    std::vector<int> asked;
};

class ConnectionOverFamilies : public testing::TestWithParam<FamiliesCase> {};

TEST_P(ConnectionOverFamilies, AsksIPv6OnlyWhenIPv4IsNotConnected) {
    const FamiliesCase& row = GetParam();
    std::vector<int> asked;
    bool connected = ConnectedOverIPv4OrIPv6([&](int family, uint32_t* flags) {
        asked.push_back(family);
        const std::optional<uint32_t>& answer = family == AF_INET ? row.ipv4 : row.ipv6;
        // The flags are left unwritten when there is no answer, so the return value alone has to
        // tell a failed question from flags of 0.
        if (answer) *flags = *answer;
        return answer.has_value();
    });
    EXPECT_EQ(connected, row.connected);
    EXPECT_EQ(asked, row.asked);
}

// Differs from 0u, which is an answer with no flag set; either one sends the search on to IPv6.
constexpr std::nullopt_t kCannotAsk = std::nullopt;

// With 0u for IPv4 and R | Required | OnDemand for IPv6, the first answer is not connected, the
// second is, and both families are logged.
INSTANTIATE_TEST_SUITE_P(
    FamilyRows, ConnectionOverFamilies,
    testing::Values(FamiliesCase{"ipv4_connected", R, 0u, true, {AF_INET}},
                    FamiliesCase{"ipv4_connected_ipv6_cannot_be_asked", R, kCannotAsk, true, {AF_INET}},
                    FamiliesCase{"ipv6_only", 0u, R, true, {AF_INET, AF_INET6}},
                    FamiliesCase{"ipv4_cannot_be_asked_ipv6_connected", kCannotAsk, R, true, {AF_INET, AF_INET6}},
                    // The same rule for both: a connection to set up by hand is none.
                    FamiliesCase{"ipv4_needs_a_connection_ipv6_connected", R | Required, R, true,
                                 {AF_INET, AF_INET6}},
                    FamiliesCase{"ipv6_needs_a_connection", 0u, R | Required, false, {AF_INET, AF_INET6}},
                    FamiliesCase{"ipv6_on_demand", 0u, R | Required | OnDemand, true, {AF_INET, AF_INET6}},
                    FamiliesCase{"neither", 0u, 0u, false, {AF_INET, AF_INET6}},
                    FamiliesCase{"neither_can_be_asked", kCannotAsk, kCannotAsk, false, {AF_INET, AF_INET6}}),
    [](const testing::TestParamInfo<FamiliesCase>& info) { return std::string(info.param.name); });

}  // namespace
