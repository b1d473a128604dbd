/*
 * Checks how a kernel routing answer becomes a yes or no on whether traffic leaves the machine,
 * first with hand-made decisions, then with answers from the running kernel. The kernel tests need
 * a known network state, so their probe runs in a forked child that has moved to an empty network
 * namespace. One character travels back through a pipe, and the parent turns it into a pass, a
 * failure or, where namespaces are not permitted, a skip.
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

#include "platform/reachability/NetworkReachability.h"

using namespace platform;

namespace {

struct DecisionCase {
    const char* label;
    // The table's inner braces fill routed, type, linkUsable and loopback, in that order.
    RouteDecision decision;
    bool leaves;
};

class DecisionLeaves : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionLeaves, OnlyUnicastThroughALiveOutsideLink) {
    EXPECT_EQ(DecisionLeavesTheMachine(GetParam().decision), GetParam().leaves);
}

// NoRoute keeps the link and type values of the one accepted row, so only the missing route can
// refuse it; Broadcast likewise changes nothing but the type.
INSTANTIATE_TEST_SUITE_P(
    Decisions, DecisionLeaves,
    testing::Values(DecisionCase{"NoRoute", {false, RTN_UNICAST, true, false}, false},
                    DecisionCase{"UnicastThroughLiveLink", {true, RTN_UNICAST, true, false}, true},
                    DecisionCase{"UnicastThroughLinkWithoutCarrier", {true, RTN_UNICAST, false, false}, false},
                    DecisionCase{"UnicastThroughLoopback", {true, RTN_UNICAST, true, true}, false},
                    DecisionCase{"LocalAddress", {true, RTN_LOCAL, true, true}, false},
                    DecisionCase{"Broadcast", {true, RTN_BROADCAST, true, false}, false}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.label); });

TEST(NetworkReachability, RefusesWhatIsNotAnIPv4Address) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    EXPECT_NE(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4), nullptr);
    // Pointer and family are still good here, so the length one byte short is what must be
    // refused.
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4 - 1), nullptr);
    EXPECT_EQ(NetworkReachability::CreateWithAddress(nullptr, sizeof ipv4), nullptr);
    ipv4.sin_family = AF_INET6;
    EXPECT_EQ(NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4), nullptr);
}

// Runs `probe` in a child process inside a network namespace of its own,
// which starts with nothing but a loopback interface that is down. The
// probe's character comes back; 'n' when no namespace can be made.
char inFreshNamespace(const std::function<char()>& probe) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 'p';
    pid_t child = fork();
    if (child < 0) return 'p';
    if (child == 0) {
        close(pipeEnds[0]);
        // unshare moves only the calling process, so the test program itself keeps its network.
        char answer = unshare(CLONE_NEWNET) == 0 ? probe() : 'n';
        ssize_t written = write(pipeEnds[1], &answer, 1);
        // _exit skips the exit handlers and the stdio buffers inherited through fork, which would
        // otherwise run or be flushed a second time.
        _exit(written == 1 ? 0 : 1);
    }
    // The parent's write end has to go before the read: while it is open, a child that died
    // without answering would leave read blocked instead of returning 0.
    close(pipeEnds[1]);
    char answer = 'p';
    if (read(pipeEnds[0], &answer, 1) != 1) answer = 'p';
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

TEST(NetworkReachability, FreshNamespaceHasNoRoute) {
    char answer = inFreshNamespace([] {
        sockaddr_in zero{};
        zero.sin_family = AF_INET;
        auto reachability = NetworkReachability::CreateWithAddress(reinterpret_cast<sockaddr*>(&zero), sizeof zero);
        // Starts with all bits set, so a zero afterwards proves that GetFlags stored it.
        uint32_t flags = 0xFFFFFFFFu;
        RouteDecision decision;
        if (!reachability || !reachability->GetFlags(&flags) || !AskKernelForRoute(0xC6336401, &decision))
            return 'f';
        return (flags == 0 && !decision.routed) ? '0' : '1';
    });
    if (answer == 'n') GTEST_SKIP() << "cannot make a network namespace (unshare needs CAP_SYS_ADMIN)";
    EXPECT_EQ(answer, '0') << "the kernel could not be asked, or found a route";
}

// The kernel's answer names the interface it would use, and that
// interface's state is read: a loopback that is up routes its own address
// locally.
TEST(NetworkReachability, LoopbackAddressIsLocalThroughTheLoopback) {
    char answer = inFreshNamespace([] {
        // The socket only gives the interface ioctls something to act on; nothing is sent through
        // it.
        int any = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (any < 0 || ioctl(any, SIOCGIFFLAGS, &request) != 0) return 'e';
        // The flags were read first so that adding IFF_UP keeps the other bits as they are.
        request.ifr_flags |= IFF_UP;
        if (ioctl(any, SIOCSIFFLAGS, &request) != 0) return 'e';
        close(any);
        RouteDecision decision;
        if (!AskKernelForRoute(0x7F000001, &decision)) return 'f';
        bool expected = decision.routed && decision.type == RTN_LOCAL && decision.loopback && decision.linkUsable;
        return expected && !DecisionLeavesTheMachine(decision) ? 'y' : 'x';
    });
    if (answer == 'n') GTEST_SKIP() << "cannot make a network namespace (unshare needs CAP_SYS_ADMIN)";
    EXPECT_EQ(answer, 'y');
}

}  // namespace
