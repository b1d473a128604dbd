// When reachability flags mean that the network can be used now.
#pragma once

#include <cstdint>

// Reachable without a connection to set up first, or with one that comes up
// by itself (on demand or on traffic) and needs no user.
bool FlagsMeanConnected(uint32_t flags);
