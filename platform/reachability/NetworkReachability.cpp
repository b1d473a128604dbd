#include "platform/reachability/NetworkReachability.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/reachability/RouteDecision.h"

namespace platform {

namespace {

constexpr uint32_t kOutsideEveryNetwork = 0xC6336401;  // 198.51.100.1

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
    RouteDecision decision;
    if (!AskKernelForRoute(m_address == INADDR_ANY ? kOutsideEveryNetwork : m_address, &decision)) return false;
    *flags = DecisionLeavesTheMachine(decision) ? uint32_t(kReachabilityFlagsReachable) : 0u;
    return true;
}

}  // namespace platform
