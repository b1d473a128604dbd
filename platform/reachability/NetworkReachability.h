// Whether an IPv4 or IPv6 address can be reached, answered by the kernel's
// own route decision. The flag bits keep the values the reachability service's callers
// decide on; on Linux only the reachable bit is ever set.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

namespace platform {

enum ReachabilityFlags : uint32_t {
    kReachabilityFlagsReachable = 1u << 1,
    kReachabilityFlagsConnectionRequired = 1u << 2,
    kReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kReachabilityFlagsInterventionRequired = 1u << 4,
    kReachabilityFlagsConnectionOnDemand = 1u << 5,
};

class NetworkReachability {
public:
    // No reference for anything but a whole IPv4 or IPv6 socket address.
    static std::unique_ptr<NetworkReachability> CreateWithAddress(const sockaddr* address,
                                                                  socklen_t length);

    // Asks the kernel afresh; false when it cannot be asked. Reachable when
    // the kernel routes the address off the machine. The zero address of
    // either family (0.0.0.0, ::) stands for that family's network at large:
    // it is reachable when the kernel routes outside traffic of that family
    // in general off the machine (OutsideTrafficLeaves).
    bool GetFlags(uint32_t* flags) const;

private:
    NetworkReachability() = default;
    sa_family_t family_ = AF_INET;
    uint32_t ipv4_ = 0;  // host byte order
    in6_addr ipv6_{};
};

}  // namespace platform
