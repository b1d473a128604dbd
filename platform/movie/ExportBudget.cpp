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

StretchThreads ShareStretchThreads(const ExportBudget& budget, size_t stretches, size_t pictureBytes) {
    // A stretch's encoder and decoder hold about this many pictures.
    constexpr size_t kPicturesPerStretch = 12;
    size_t threads = std::max<size_t>(1, budget.videoThreads);
    size_t byMemory = budget.videoPictureBytes / std::max<size_t>(1, kPicturesPerStretch * pictureBytes);
    StretchThreads share;
    share.workers = std::max<size_t>(1, std::min({threads, stretches, byMemory}));
    // Stretches side by side run a thread each (an encoder's threads hold
    // pictures of their own); one stretch at a time gets them all.
    share.encoderThreads = share.workers > 1 ? 1 : int(threads);
    return share;
}

}  // namespace platform
