// The global concurrent queue: submitted blocks run on worker threads, as
// many at once as there are workers, in the order they were submitted.
#pragma once

#include <functional>

namespace platform {

class DispatchQueue;

constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;

// The process's one concurrent queue; every priority and flag names it.
DispatchQueue& dispatch_get_global_queue(long priority, unsigned long flags);

// Runs `block` on a worker thread and returns at once. A block that never
// returns keeps its worker; further workers are started while there are
// fewer than the pool's limit (at least four, or one per processor).
void dispatch_async(DispatchQueue& queue, std::function<void()> block);

}  // namespace platform
