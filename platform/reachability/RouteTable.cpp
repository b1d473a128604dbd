/*
 * Decides whether any route covering an address has a usable interface; a covering route without
 * one does not end the search, however long its prefix.
 */
#include "platform/reachability/RouteTable.h"

namespace platform {

namespace {

bool covers(const IPv4Route& route, uint32_t address) {
    // Handled apart because shifting a 32-bit value by 32 is undefined. A prefix of 24 shifts by
    // 8, giving 0xFFFFFF00.
    if (route.prefixLength == 0) return true;
    if (route.prefixLength > 32) return false;
    uint32_t mask = ~uint32_t(0) << (32 - route.prefixLength);
    return ((route.destination ^ address) & mask) == 0;
}

}  // namespace

bool RoutesReach(const std::vector<IPv4Route>& routes, const std::set<int>& usableInterfaces,
                 uint32_t address) {
    for (const IPv4Route& route : routes) {
        if (!covers(route, address)) continue;
        for (int interface : route.interfaces)
            if (usableInterfaces.count(interface)) return true;
    }
    return false;
}

}  // namespace platform
