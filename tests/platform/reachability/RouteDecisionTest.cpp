/*
 * Tests the route judgement at two levels. Hand-built MatchedRoute values go through the two
 * decision functions in parameterised tables, so those cases need neither a network nor
 * privileges. The remaining tests check which socket addresses NetworkReachability accepts and
 * what the kernel itself answers about routes. The kernel questions run in a forked child inside
 * its own network namespace, which keeps the host's routes out of the result. That child reports
 * one character, and the parent turns it into a pass, a failure or a skip.
 */
#include "platform/reachability/RouteDecision.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/reachability/NetworkReachability.h"

using namespace platform;

namespace {

// The two flags are linkUsable and then loopback. A hop counts towards leaving the machine only
// with the first set and the second clear, as here.
const RouteHop kLive{true, false};
const RouteHop kNoCarrier{false, false};
const RouteHop kLoopback{true, true};

// Fixes routed to true and the type to RTN_UNICAST, so cases built with it differ only in their
// hops and the own-network flag.
MatchedRoute unicast(std::vector<RouteHop> hops, bool ownNetwork = false) {
    return MatchedRoute{true, RTN_UNICAST, ownNetwork, std::move(hops)};
}

struct RouteCase {
    const char* label;
    MatchedRoute route;
    bool leaves;
};

class RouteLeaves : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteLeaves, OnlyUnicastWithAHopThroughALiveOutsideLink) {
    EXPECT_EQ(RouteLeavesTheMachine(GetParam().route), GetParam().leaves);
}

// The refused cases mostly break one condition at a time. NoRoute and Broadcast both carry a live
// outside hop, so only the routed flag or the route type can turn them down. For multipath routes
// one good hop is enough, whatever its position.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteLeaves,
    testing::Values(RouteCase{"NoRoute", MatchedRoute{false, RTN_UNICAST, false, {kLive}}, false},
                    RouteCase{"UnicastThroughLiveLink", unicast({kLive}), true},
                    RouteCase{"UnicastThroughLinkWithoutCarrier", unicast({kNoCarrier}), false},
                    RouteCase{"UnicastThroughLoopback", unicast({kLoopback}), false},
                    RouteCase{"UnicastWithoutHops", unicast({}), false},
                    RouteCase{"MultipathWithOneDeadHop", unicast({kNoCarrier, kLive}), true},
                    RouteCase{"MultipathWithEveryHopDead", unicast({kNoCarrier, kNoCarrier, kLoopback}), false},
                    RouteCase{"LocalAddress", MatchedRoute{true, RTN_LOCAL, false, {kLoopback}}, false},
                    RouteCase{"Broadcast", MatchedRoute{true, RTN_BROADCAST, false, {kLive}}, false}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.label); });

struct OutsideCase {
    const char* label;
    std::vector<MatchedRoute> probes;
    bool leaves;
};

class OutsideTraffic : public testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideTraffic, LeavesWhenMostProbesLeaveByRoutesNotOfTheHostsOwnNetworks) {
    EXPECT_EQ(OutsideTrafficLeaves(GetParam().probes), GetParam().leaves);
}

const MatchedRoute kOut = unicast({kLive});
const MatchedRoute kNowhere{};
// Differs from kOut only in the own-network flag, so a table row that swaps one for the other
// tests that flag alone.
const MatchedRoute kOwnNetwork = unicast({kLive}, true);
const MatchedRoute kOwnAddress{true, RTN_LOCAL, false, {kLoopback}};

// The majority must be strict: 3 of 5 probes out is enough, 2 of 5 is not, and neither is an even
// split of 2 of 4. An empty list has no majority and gives false.
INSTANTIATE_TEST_SUITE_P(
    Probes, OutsideTraffic,
    testing::Values(OutsideCase{"EveryProbeOut", {kOut, kOut, kOut, kOut, kOut}, true},
                    OutsideCase{"OneProbeIsTheHostsOwnAddress", {kOut, kOwnAddress, kOut, kOut, kOut}, true},
                    OutsideCase{"OneProbeFilteredOut", {kOut, kOut, kNowhere, kOut, kOut}, true},
                    OutsideCase{"MostProbesOut", {kNowhere, kOut, kNowhere, kOut, kOut}, true},
                    OutsideCase{"FewProbesOut", {kNowhere, kOut, kNowhere, kOut, kNowhere}, false},
                    OutsideCase{"OneProbeOnTheHostsNetworkAlone", {kNowhere, kOut, kNowhere, kNowhere, kNowhere},
                                false},
                    OutsideCase{"EveryProbeOnTheHostsOwnNetworks",
                                {kOwnNetwork, kOwnNetwork, kOwnNetwork, kOwnNetwork, kOwnNetwork}, false},
                    OutsideCase{"HalfOut", {kOut, kNowhere, kOut, kNowhere}, false},
                    OutsideCase{"NoProbes", {}, false}),
    [](const testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.label); });

TEST(NetworkReachability, RefusesWhatIsNotAWholeIPv4OrIPv6Address) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    EXPECT_NE(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4), nullptr);
    // One byte short of the full structure is enough to be refused, so the length is checked as
    // well as the family.
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4 - 1), nullptr);
    EXPECT_EQ(NetworkReachability::CreateWithAddress(nullptr, sizeof ipv4), nullptr);
    // An IPv6 family in an IPv4-sized address is cut short.
    ipv4.sin_family = AF_INET6;
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4), nullptr);
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    EXPECT_NE(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6), nullptr);
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6 - 1), nullptr);
    // The length now suits a whole IPv6 address, which leaves the family as the only reason to
    // refuse.
    ipv6.sin6_family = AF_UNIX;
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6), nullptr);
}

// Runs `probe` in a child process inside a network namespace of its own,
// which starts with nothing but a loopback interface that is down. The
// probe's character comes back; 'n' when no namespace can be made.
char inFreshNamespace(const std::function<char()>& probe) {
    int pipeEnds[2];
    // 'p' stands for trouble with the pipe, the fork or the answer. It is kept apart from 'n' so
    // that such trouble fails a test instead of skipping it.
    if (pipe(pipeEnds) != 0) return 'p';
    pid_t child = fork();
    if (child < 0) return 'p';
    if (child == 0) {
        close(pipeEnds[0]);
        // unshare changes only the calling process, so the test program stays in its own network
        // namespace.
        char answer = unshare(CLONE_NEWNET) == 0 ? probe() : 'n';
        ssize_t written = write(pipeEnds[1], &answer, 1);
        // _exit leaves without running the exit handlers or flushing the stdio buffers that the
        // child inherited from the test program.
        _exit(written == 1 ? 0 : 1);
    }
    // Must come before the read: while the parent holds a write end open, a child that dies
    // without answering would leave the read waiting for ever instead of at end of file.
    close(pipeEnds[1]);
    char answer = 'p';
    if (read(pipeEnds[0], &answer, 1) != 1) answer = 'p';
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child. Waiting after the read cannot deadlock, since a single byte fits in the
    // pipe and the child never waits for the parent.
    waitpid(child, &status, 0);
    return answer;
}

TEST(NetworkReachability, FreshNamespaceHasNoRoute) {
    char answer = inFreshNamespace([] {
        sockaddr_in zero{};
        zero.sin_family = AF_INET;
        auto reachability = NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&zero), sizeof zero);
        sockaddr_in6 zero6{};
        zero6.sin6_family = AF_INET6;
        auto reachability6 =
            NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&zero6), sizeof zero6);
        // Starts with every bit set, so a GetFlags that reports success without storing anything
        // fails the comparison with 0.
        uint32_t flags = 0xFFFFFFFFu;
        uint32_t flags6 = 0xFFFFFFFFu;
        MatchedRoute route;
        MatchedRoute route6;
        const in6_addr documentation = {{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
        // Finding no route still counts as a successful question: both calls must return true and
        // leave routed false. 'f' means that asking failed, '1' that something was found.
        if (!reachability || !reachability->GetFlags(&flags) || !AskKernelForRoute(0xC6336401, &route) ||
            !reachability6 || !reachability6->GetFlags(&flags6) || !AskKernelForRoute(documentation, &route6))
            return 'f';
        return (flags == 0 && flags6 == 0 && !route.routed && !route6.routed) ? '0' : '1';
    });
    if (answer == 'n') GTEST_SKIP() << "needs root (CAP_SYS_ADMIN) to make a network namespace";
    EXPECT_EQ(answer, '0') << "the kernel could not be asked, or found a route";
}

// The route matched names the interface of its hop, and that interface's
// state is read: a loopback that is up routes its own address locally.
TEST(NetworkReachability, LoopbackAddressIsLocalThroughTheLoopback) {
    char answer = inFreshNamespace([] {
        // The socket is never connected; it only gives the interface ioctls a descriptor to work
        // on.
        int any = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        // The current flags are read first, so that the write below adds IFF_UP and keeps the
        // others.
        if (any < 0 || ioctl(any, SIOCGIFFLAGS, &request) != 0) return 'e';
        request.ifr_flags |= IFF_UP;
        if (ioctl(any, SIOCSIFFLAGS, &request) != 0) return 'e';
        close(any);
        MatchedRoute route;
        if (!AskKernelForRoute(0x7F000001, &route)) return 'f';
        // The hop must be usable as well as loopback, so a dead link cannot be what makes
        // RouteLeavesTheMachine answer false below.
        bool expected = route.routed && route.type == RTN_LOCAL && route.hops.size() == 1 &&
                        route.hops[0].loopback && route.hops[0].linkUsable;
        return expected && !RouteLeavesTheMachine(route) ? 'y' : 'x';
    });
    if (answer == 'n') GTEST_SKIP() << "needs root (CAP_SYS_ADMIN) to make a network namespace";
    EXPECT_EQ(answer, 'y');
}

}  // namespace
