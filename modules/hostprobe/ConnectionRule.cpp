#include "modules/hostprobe/ConnectionRule.h"

#include "platform/reachability/NetworkReachability.h"

bool FlagsMeanConnected(uint32_t flags) {
    using namespace platform;
    if (!(flags & kReachabilityFlagsReachable)) return false;
    if (!(flags & kReachabilityFlagsConnectionRequired)) return true;
    bool automatic = flags & (kReachabilityFlagsConnectionOnDemand | kReachabilityFlagsConnectionOnTraffic);
    return automatic && !(flags & kReachabilityFlagsInterventionRequired);
}
