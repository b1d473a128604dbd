// The threads an export keeps busy, decided once for the export and passed
// to each track's encoders, so that the counts never multiply.
#pragma once

#include <cstddef>

namespace platform {

struct ExportBudget {
    size_t audioThreads = 1;  // audio stretches encoded at once, a thread each
    size_t videoThreads = 1;  // threads of the video stretches' encoders together
};

// Each track gets the processors: the audio's encodings are short beside
// the video's, so the two together ask for no more than twice as many and
// only while the audio lasts.
ExportBudget ExportBudgetFor(size_t processors);

// The machine's processors, at least one.
size_t Processors();

// How `threads` are shared out over `stretches` compressed side by side:
// the stretches run at once and the encoders' threads.
struct StretchThreads {
    size_t workers = 1;
    int encoderThreads = 1;
};
StretchThreads ShareStretchThreads(size_t threads, size_t stretches);

}  // namespace platform
