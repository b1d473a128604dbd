// The kernel's own route decision for one IPv4 destination, as `ip route get`
// asks for it, and the rule that reads it (kept pure so that it can be fed by
// hand).
#pragma once

#include <cstdint>

namespace platform {

struct RouteDecision {
    // False when the kernel has no route: no table that the rules reach
    // covers the destination, or the route rejects it (unreachable,
    // prohibit, blackhole).
    bool routed = false;
    uint8_t type = 0;          // RTN_UNICAST, RTN_LOCAL, ... of the route chosen
    bool linkUsable = false;   // the output interface is up and has its link
    bool loopback = false;     // the output interface is a loopback
};

// True when the decision sends packets off the machine: a unicast route
// through an interface that is up, has its link and is no loopback.
bool DecisionLeavesTheMachine(const RouteDecision& decision);

// Asks the kernel (rtnetlink) how it would route a packet from this process
// to `destination` (host byte order), whatever tables, rules or nexthop
// objects it uses. False when the kernel cannot be asked.
bool AskKernelForRoute(uint32_t destination, RouteDecision* decision);

}  // namespace platform
