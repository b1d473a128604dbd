/*
 * Checks when a set of IPv4 routes reaches an address: a route has to cover it by prefix and have
 * an interface that is in the usable set. The RoutesReach tests use hand-built tables and touch no
 * network. The remaining tests go to the kernel, once inside an empty network namespace, where
 * both the routes and the usable interfaces must come back empty, and once in the current
 * namespace, where /proc/net/route is the second opinion.
 */
#include "platform/reachability/RouteTable.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/reachability/NetworkReachability.h"

using namespace platform;

namespace {

constexpr uint32_t kAny = 0;  // 0.0.0.0

IPv4Route route(uint32_t destination, uint8_t prefixLength, std::vector<int> interfaces) {
    IPv4Route r;
    r.destination = destination;
    r.prefixLength = prefixLength;
    r.interfaces = std::move(interfaces);
    return r;
}

TEST(RoutesReach, EmptyTableReachesNothing) { EXPECT_FALSE(RoutesReach({}, {1, 2}, kAny)); }

TEST(RoutesReach, DefaultRouteThroughUsableInterface) {
    EXPECT_TRUE(RoutesReach({route(0, 0, {2})}, {2}, kAny));
}

TEST(RoutesReach, DefaultRouteThroughInterfaceThatIsDown) {
    EXPECT_FALSE(RoutesReach({route(0, 0, {2})}, {1}, kAny));
}

// Interface 1 is usable, but a route that names no interface cannot make use of it.
TEST(RoutesReach, RouteWithoutLiveNextHop) { EXPECT_FALSE(RoutesReach({route(0, 0, {})}, {1}, kAny)); }

TEST(RoutesReach, OneLiveHopOfSeveralIsEnough) {
    EXPECT_TRUE(RoutesReach({route(0, 0, {3, 4})}, {4}, kAny));
}

TEST(RoutesReach, SubnetRouteDoesNotCoverTheZeroAddress) {
    // 10.200.0.0/24 and 127.0.0.0/8
    EXPECT_FALSE(RoutesReach({route(0x0AC80000, 24, {2}), route(0x7F000000, 8, {1})}, {1, 2}, kAny));
    EXPECT_TRUE(RoutesReach({route(0x0AC80000, 24, {2})}, {2}, 0x0AC80007));
}

TEST(RoutesReach, SplitDefaultRoutesCoverTheZeroAddress) {
    // 0.0.0.0/1 and 128.0.0.0/1, as tunnels install them
    std::vector<IPv4Route> split = {route(0x00000000, 1, {5}), route(0x80000000, 1, {5})};
    EXPECT_TRUE(RoutesReach(split, {5}, kAny));
    EXPECT_TRUE(RoutesReach({route(0x80000000, 1, {5})}, {5}, 0xC0A80001));
    EXPECT_FALSE(RoutesReach({route(0x80000000, 1, {5})}, {5}, kAny));
}

TEST(RoutesReach, HostRoute) {
    EXPECT_TRUE(RoutesReach({route(0xC0000201, 32, {2})}, {2}, 0xC0000201));
    EXPECT_FALSE(RoutesReach({route(0xC0000201, 32, {2})}, {2}, 0xC0000202));
}

TEST(NetworkReachability, RefusesWhatIsNotAnIPv4Address) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    EXPECT_NE(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4), nullptr);
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4 - 1), nullptr);
    EXPECT_EQ(NetworkReachability::CreateWithAddress(nullptr, sizeof ipv4), nullptr);
    ipv4.sin_family = AF_INET6;
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4), nullptr);
}

// A child process in a network namespace of its own, which starts with
// nothing but a loopback interface that is down, reads the kernel's tables
// and finds no way out.
TEST(NetworkReachability, FreshNamespaceHasNoRoute) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        char answer = 'n';  // namespaces cannot be made here
        if (unshare(CLONE_NEWNET) == 0) {
            sockaddr_in zero{};
            zero.sin_family = AF_INET;
            auto reachability = NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&zero), sizeof zero);
            uint32_t flags = 0xFFFFFFFFu;
            std::vector<IPv4Route> routes;
            std::set<int> interfaces;
            // 'f' reports that something could not be created or read, '1' that it was read but
            // not empty. The loopback exists in the new namespace, yet being down it must not
            // count as usable.
            if (!reachability || !reachability->GetFlags(&flags)) answer = 'f';
            else if (!ReadMainIPv4Routes(&routes) || !ReadUsableInterfaces(&interfaces)) answer = 'f';
            else answer = (flags == 0 && routes.empty() && interfaces.empty()) ? '0' : '1';
        }
        ssize_t written = write(pipeEnds[1], &answer, 1);
        _exit(written == 1 ? 0 : 1);
    }
    // Without this the read below could wait forever on a child that ended early; with it, read
    // returns 0 and the assertion fails.
    close(pipeEnds[1]);
    char answer = 0;
    ASSERT_EQ(read(pipeEnds[0], &answer, 1), 1);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (answer == 'n') GTEST_SKIP() << "cannot make a network namespace (unshare needs CAP_SYS_ADMIN)";
    EXPECT_EQ(answer, '0') << "the kernel's tables could not be read, or were not empty";
}

// The main table that /proc shows and the one read over netlink agree on
// the routes that are up.
TEST(NetworkReachability, ReadsTheSameMainTableAsProc) {
    std::vector<IPv4Route> routes;
    std::set<int> interfaces;
    ASSERT_TRUE(ReadMainIPv4Routes(&routes));
    ASSERT_TRUE(ReadUsableInterfaces(&interfaces));
    std::ifstream proc("/proc/net/route");
    if (!proc) GTEST_SKIP() << "no /proc/net/route";
    std::string line;
    std::getline(proc, line);  // header
    // Multisets ignore the order of the two listings but keep duplicates, since one prefix may
    // appear several times, for example with different metrics. Interface, gateway and metric are
    // not compared.
    std::multiset<std::pair<uint32_t, int>> fromProc, fromNetlink;
    while (std::getline(proc, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask;
        const unsigned kUp = 0x1, kReject = 0x200;
        unsigned routeFlags = std::stoul(flags, nullptr, 16);
        // Routes that are not up, and reject routes, are left out of the /proc side before the
        // comparison.
        if (!(routeFlags & kUp) || (routeFlags & kReject)) continue;
        // /proc prints addresses in network byte order as a host-order number.
        uint32_t bits = ntohl(uint32_t(std::stoul(destination, nullptr, 16)));
        uint32_t maskBits = ntohl(uint32_t(std::stoul(mask, nullptr, 16)));
        fromProc.insert({bits, __builtin_popcount(maskBits)});
    }
    for (const IPv4Route& r : routes) fromNetlink.insert({r.destination, int(r.prefixLength)});
    EXPECT_EQ(fromNetlink, fromProc);
}

}  // namespace
