#include "platform/movie/ExportBudget.h"

#include <algorithm>
#include <thread>

namespace platform {

ExportBudget ExportBudgetFor(size_t processors) {
    ExportBudget budget;
    budget.audioThreads = std::max<size_t>(1, processors);
    budget.videoThreads = std::max<size_t>(1, processors);
    return budget;
}

size_t Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

StretchThreads ShareStretchThreads(size_t threads, size_t stretches) {
    StretchThreads share;
    threads = std::max<size_t>(1, threads);
    share.workers = std::max<size_t>(1, std::min(threads, stretches));
    // One thread each once the stretches fill the budget; fewer stretches
    // share what is left.
    share.encoderThreads = int(threads / share.workers);
    return share;
}

}  // namespace platform
