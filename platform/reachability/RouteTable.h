// The IPv4 routing table as the reachability answer needs it, and the rule
// that decides on it (kept pure so that it can be fed by hand).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace platform {

struct IPv4Route {
    uint32_t destination = 0;  // host byte order
    uint8_t prefixLength = 0;
    std::vector<int> interfaces;  // output interface of each live next hop
};

// True when a route covers `address` (host byte order) through at least one
// interface of `usableInterfaces`.
bool RoutesReach(const std::vector<IPv4Route>& routes, const std::set<int>& usableInterfaces,
                 uint32_t address);

// The unicast routes of the main table and the interfaces that are up with
// their link, from the kernel (netlink). False when the kernel cannot be asked.
bool ReadMainIPv4Routes(std::vector<IPv4Route>* routes);
bool ReadUsableInterfaces(std::set<int>* interfaces);

}  // namespace platform
