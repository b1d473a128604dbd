/*
 * Reduces matched routes to yes or no, first for one route and then, building on that, for a set
 * of probes.
 */
#include "platform/reachability/RouteDecision.h"

#include <linux/rtnetlink.h>

#include <algorithm>

namespace platform {

bool RouteLeavesTheMachine(const MatchedRoute& route) {
    return route.routed && route.type == RTN_UNICAST &&
           std::any_of(route.hops.begin(), route.hops.end(),
                       [](const RouteHop& hop) { return hop.linkUsable && !hop.loopback; });
}

bool OutsideTrafficLeaves(const std::vector<MatchedRoute>& probes) {
    size_t leaving = size_t(std::count_if(probes.begin(), probes.end(), [](const MatchedRoute& route) {
        return !route.ownNetwork && RouteLeavesTheMachine(route);
    }));
    // A strict majority: of five probes, three suffice (6 > 5) and two do not (4 > 5). An empty
    // list gives false.
    return leaving * 2 > probes.size();
}

}  // namespace platform
