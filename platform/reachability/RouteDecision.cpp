#include "platform/reachability/RouteDecision.h"

#include <linux/rtnetlink.h>

namespace platform {

bool DecisionLeavesTheMachine(const RouteDecision& decision) {
    return decision.routed && decision.type == RTN_UNICAST && decision.linkUsable && !decision.loopback;
}

}  // namespace platform
