/*
 * Judges reachability flags, trying IPv4 before IPv6 through a lookup the caller supplies.
 */
#include "modules/hostprobe/ConnectionRule.h"

#include <sys/socket.h>

#include "platform/reachability/NetworkReachability.h"

bool FlagsMeanConnected(uint32_t flags) {
    using namespace platform;
    if (!(flags & kReachabilityFlagsReachable)) return false;
    if (!(flags & kReachabilityFlagsConnectionRequired)) return true;
    // With a connection required, on-demand alone gives true, but on-demand plus intervention
    // required gives false.
    bool automatic = flags & (kReachabilityFlagsConnectionOnDemand | kReachabilityFlagsConnectionOnTraffic);
    return automatic && !(flags & kReachabilityFlagsInterventionRequired);
}

bool ConnectedOverIPv4OrIPv6(const ZeroAddressFlags& flagsOf) {
    for (int family : {AF_INET, AF_INET6}) {
        uint32_t flags = 0;
        // A failed lookup counts as not connected, and the loop goes on.
        if (flagsOf(family, &flags) && FlagsMeanConnected(flags)) return true;
    }
    return false;
}
