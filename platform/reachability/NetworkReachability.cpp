#include "platform/reachability/NetworkReachability.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/reachability/RouteTable.h"

namespace platform {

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
    std::vector<IPv4Route> routes;
    std::set<int> interfaces;
    if (!ReadMainIPv4Routes(&routes) || !ReadUsableInterfaces(&interfaces)) return false;
    *flags = RoutesReach(routes, interfaces, m_address) ? uint32_t(kReachabilityFlagsReachable) : 0u;
    return true;
}

}  // namespace platform
