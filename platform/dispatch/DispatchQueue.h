// The global concurrent queue: submitted blocks run on worker threads in the
// order they were submitted, each as soon as it is submitted.
#pragma once

#include <functional>

namespace platform {

class DispatchQueue;

constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;

// The process's one concurrent queue; every priority and flag names it.
DispatchQueue& dispatch_get_global_queue(long priority, unsigned long flags);

// Runs `block` on a worker thread and returns at once. An idle worker takes
// it; when every worker is taken (by blocks that may run for a long time)
// another is started, so no block waits for another to end. When no thread
// can be started, throws std::system_error and keeps nothing of the block.
// A forked child starts with no worker and nothing queued.
void dispatch_async(DispatchQueue& queue, std::function<void()> block);

}  // namespace platform
