#include "platform/reachability/NetworkReachability.h"

#include <netinet/in.h>

#include <cstring>
#include <iterator>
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

}  // namespace

std::unique_ptr<NetworkReachability> NetworkReachability::CreateWithAddress(const sockaddr* address,
                                                                           socklen_t length) {
    if (address == nullptr || length < socklen_t(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
        return nullptr;
    sockaddr_in ipv4;
    std::memcpy(&ipv4, address, sizeof ipv4);
    return std::unique_ptr<NetworkReachability>(new NetworkReachability(ntohl(ipv4.sin_addr.s_addr)));
}

bool NetworkReachability::GetFlags(uint32_t* flags) const {
    if (flags == nullptr) return false;
    bool reachable = false;
    if (address_ == INADDR_ANY) {
        std::vector<MatchedRoute> routes(std::size(kOutsideAddresses));
        for (size_t i = 0; i < routes.size(); ++i)
            if (!AskKernelForRoute(kOutsideAddresses[i], &routes[i])) return false;
        reachable = OutsideTrafficLeaves(routes);
    } else {
        MatchedRoute route;
        if (!AskKernelForRoute(address_, &route)) return false;
        reachable = RouteLeavesTheMachine(route);
    }
    *flags = reachable ? uint32_t(kReachabilityFlagsReachable) : 0u;
    return true;
}

}  // namespace platform
