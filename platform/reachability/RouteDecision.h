// The route the kernel matches for one IPv4 or IPv6 destination, as
// `ip route get fibmatch` shows it, and the rules that read it (kept pure so
// that they can be fed by hand).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

namespace platform {

// One way the route sends packets.
struct RouteHop {
    bool linkUsable = false;  // its interface is up and has its link
    bool loopback = false;    // its interface is a loopback
};

struct MatchedRoute {
    // False when the kernel has no route: no table that the rules reach
    // covers the destination, or the route rejects it (unreachable,
    // prohibit, blackhole).
    bool routed = false;
    uint8_t type = 0;  // RTN_UNICAST, RTN_LOCAL, ... of the route matched
    // The route that the kernel keeps for the network of one of the host's
    // own addresses.
    bool ownNetwork = false;
    std::vector<RouteHop> hops;  // every hop of the route, also of a multipath one
};

// True when the route sends packets off the machine: a unicast route with a
// hop through an interface that is up, has its link and is no loopback. Of a
// multipath route one such hop is enough, whichever the kernel would pick.
bool RouteLeavesTheMachine(const MatchedRoute& route);

// Whether outside traffic in general has a way out, judged from the routes
// matched for addresses spread over the address space (each in a /8 of its
// own): it has when most of them leave the machine by a route that is not
// one of the host's own networks.
bool OutsideTrafficLeaves(const std::vector<MatchedRoute>& probes);

// Asks the kernel (rtnetlink) which route it matches for a packet from this
// process to `destination` (IPv4 in host byte order, or IPv6), whatever tables, rules or
// nexthop objects it uses, and how each of that route's hops stands. False
// when the kernel cannot be asked.
bool AskKernelForRoute(uint32_t destination, MatchedRoute* route);
bool AskKernelForRoute(const in6_addr& destination, MatchedRoute* route);

}  // namespace platform
