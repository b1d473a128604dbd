// One audio track of a media file, decoded from its start and resampled to
// the PCM format the caller asks for, a block of samples at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class PcmSampleFormat {
    Signed16,       // interleaved
    Float32,        // interleaved
    Float32Planar,  // one plane per channel
};

struct PcmFormat {
    int sampleRate = 48000;
    int channels = 2;
    PcmSampleFormat sampleFormat = PcmSampleFormat::Float32Planar;
};

class AudioDecoder {
public:
    // Null when the file cannot be opened or the stream is not decodable audio.
    static std::unique_ptr<AudioDecoder> open(const std::string& path, int streamIndex,
                                              const PcmFormat& format);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    const PcmFormat& format() const;

    // Writes up to `maxSamples` samples (per channel) into `planes` (one
    // pointer for interleaved formats, one per channel for planar ones).
    // Returns the count written: less than asked only at the end of the
    // track; 0 once it has ended; -1 when decoding failed.
    long read(uint8_t* const* planes, long maxSamples);

private:
    struct State;
    explicit AudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
