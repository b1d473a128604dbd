/*
 * Turns a socket address into a single reachable-or-not flag by asking the kernel about its
 * routes. CreateWithAddress copies the address out of the caller's buffer, and GetFlags later
 * chooses the question: a specific address is judged by its one matched route, the zero address by
 * a vote over a table of sample destinations. No answer is kept between calls, so a change in the
 * routes shows at the next GetFlags.
 */
#include "platform/reachability/NetworkReachability.h"

#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "platform/reachability/RouteDecision.h"

namespace platform {

namespace {

// Public unicast addresses, each in a /8 of its own, spread over the
// address space: where outside traffic goes. Nothing is ever sent to them.
constexpr uint32_t kOutsideAddresses[] = {
    0x04000001,  // 4.0.0.1
    0x2D000001,  // 45.0.0.1
    0x5B000001,  // 91.0.0.1
    0x97000001,  // 151.0.0.1
    0xD4000001,  // 212.0.0.1
};

// The same for IPv6: global unicast addresses, each in the block of another
// regional registry.
constexpr in6_addr kOutsideAddresses6[] = {
    {{{0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},  // 2400::1
    {{{0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},  // 2600::1
    {{{0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},  // 2800::1
    {{{0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},  // 2a00::1
    {{{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},  // 2c00::1
};

// The array's element type selects the AskKernelForRoute overload, so both tables share this code.
// One query that fails abandons the whole vote and leaves `*leaves` unwritten.
template <typename Address, size_t count>
bool outsideTrafficLeaves(const Address (&addresses)[count], bool* leaves) {
    std::vector<MatchedRoute> routes(count);
    for (size_t i = 0; i < count; ++i)
        if (!AskKernelForRoute(addresses[i], &routes[i])) return false;
    *leaves = OutsideTrafficLeaves(routes);
    return true;
}

}  // namespace

std::unique_ptr<NetworkReachability> NetworkReachability::CreateWithAddress(const sockaddr* address,
                                                                           socklen_t length) {
    if (address == nullptr) return nullptr;
    std::unique_ptr<NetworkReachability> reachability(new NetworkReachability());
    reachability->family_ = address->sa_family;
    // The length is checked before the copy, which would otherwise read past a short address. The
    // copy also avoids relying on the alignment of the caller's buffer.
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        sockaddr_in ipv4;
        std::memcpy(&ipv4, address, sizeof ipv4);
        // Kept in host order because AskKernelForRoute takes IPv4 that way and converts it back
        // itself.
        reachability->ipv4_ = ntohl(ipv4.sin_addr.s_addr);
    } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        sockaddr_in6 ipv6;
        std::memcpy(&ipv6, address, sizeof ipv6);
        reachability->ipv6_ = ipv6.sin6_addr;
    } else {
        return nullptr;
    }
    return reachability;
}

bool NetworkReachability::GetFlags(uint32_t* flags) const {
    if (flags == nullptr) return false;
    bool reachable = false;
    if (family_ == AF_INET && ipv4_ == INADDR_ANY) {
        if (!outsideTrafficLeaves(kOutsideAddresses, &reachable)) return false;
    } else if (family_ == AF_INET6 && IN6_IS_ADDR_UNSPECIFIED(&ipv6_)) {
        if (!outsideTrafficLeaves(kOutsideAddresses6, &reachable)) return false;
    } else {
        MatchedRoute route;
        // CreateWithAddress admits two families only, so anything but AF_INET is IPv6 here.
        if (!(family_ == AF_INET ? AskKernelForRoute(ipv4_, &route) : AskKernelForRoute(ipv6_, &route)))
            return false;
        reachable = RouteLeavesTheMachine(route);
    }
    *flags = reachable ? uint32_t(kReachabilityFlagsReachable) : 0u;
    return true;
}

}  // namespace platform
