// What is known of each proxy object that a chain of proxies runs through:
// how many proxies link to it and the longest run of proxies ahead of it.
// The binding's chain rules keep this up to date; one record per interpreter
// serves every module, whichever made it first. Lock held throughout.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace binding {

struct ProxyLink {
    int predecessors;  // proxies whose next it is
    int depth;         // proxies on the longest run ahead of it
};

// {0, 0} for a proxy that nothing links to.
ProxyLink FindProxyLink(const void* proxy);

// Records `link` for `proxy`, or forgets the proxy when nothing links to it
// any more. False with MemoryError set when it cannot be recorded; a proxy
// already recorded is always updated.
bool StoreProxyLink(const void* proxy, ProxyLink link);

}  // namespace binding
