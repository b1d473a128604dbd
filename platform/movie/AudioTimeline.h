// The working movie's audio: clip segments placed at movie times, laid out
// as pieces of one track at the export's sample rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mediafile/MediaFile.h"

namespace platform {

struct AudioEdit {
    std::string path;  // the clip file
    int streamIndex = 0;
    MovieTimeRange source;
    MovieTimeRange destination;
};

std::string EncodeAudioEdit(const AudioEdit& edit);
bool DecodeAudioEdit(const std::string& payload, AudioEdit& edit);

// A stretch of the track taken from one clip; counts are in samples.
struct AudioPiece {
    int64_t start = 0;
    int64_t length = 0;
    std::string path;
    int streamIndex = 0;
    int64_t sourceOffset = 0;  // where in the clip the piece begins
};

// The pieces in time order, never overlapping; a later edit covers what an
// earlier one placed at the same times. Silence lies between pieces.
std::vector<AudioPiece> LayOutAudio(const std::vector<AudioEdit>& edits, int sampleRate);

}  // namespace platform
