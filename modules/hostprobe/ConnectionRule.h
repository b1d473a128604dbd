// When reachability flags mean that the network can be used now.
#pragma once

#include <cstdint>
#include <functional>

// Reachable without a connection to set up first, or with one that comes up
// by itself (on demand or on traffic) and needs no user.
bool FlagsMeanConnected(uint32_t flags);

// Asks for the reachability flags of the zero address of one family
// (AF_INET, AF_INET6); false when they cannot be had.
using ZeroAddressFlags = std::function<bool(int family, uint32_t* flags)>;

// Connected when the flags of 0.0.0.0 mean connected; else, as for a host
// that routes only IPv6 off the machine, when those of :: do. IPv6 is asked
// only when IPv4 does not answer connected.
bool ConnectedOverIPv4OrIPv6(const ZeroAddressFlags& flagsOf);
