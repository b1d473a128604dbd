// The threads an export keeps busy, decided once for the export and passed
// to each track's encoders, so that the counts never multiply.
#pragma once

#include <cstddef>

namespace platform {

struct ExportBudget {
    size_t audioThreads = 1;  // audio stretches encoded at once, a thread each
    size_t videoThreads = 1;  // threads of the video stretches' encoders together
    // What the pictures of the video stretches compressed at once may take:
    // about half of what an in-order export of a 1920x1080 movie holds at
    // its peak, so that compressing frames again costs at most half as much again.
    size_t videoPictureBytes = size_t(96) << 20;
};

// Each track gets the processors: the audio's encodings are short beside
// the video's, so the two together ask for no more than twice as many and
// only while the audio lasts.
ExportBudget ExportBudgetFor(size_t processors);

// The machine's processors, at least one.
size_t Processors();

// How the video's share of `budget` goes to `stretches` of pictures of
// `pictureBytes` each: the stretches compressed at once, as many as the
// threads and the memory allow, and their encoders' threads.
struct StretchThreads {
    size_t workers = 1;
    int encoderThreads = 1;
};
StretchThreads ShareStretchThreads(const ExportBudget& budget, size_t stretches, size_t pictureBytes);

}  // namespace platform
