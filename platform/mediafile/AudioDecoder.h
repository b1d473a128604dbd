// One audio track of a media file, decoded and resampled to the PCM format
// the caller asks for, a block of samples at a time: from the track's start,
// or from any frame after a seek.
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
    // The speakers of the channels, in order, as WAVE_FORMAT_EXTENSIBLE's
    // channel mask (front left 0x1, front right 0x2, front centre 0x4, LFE
    // 0x8, back left 0x10, back right 0x20, ...); one bit per channel. 0: the
    // usual layout for the count (FFmpeg's default layouts).
    uint64_t channelLayout = 0;
};

class AudioDecoder {
public:
    // In place of a stream index: the file's best audio track, as players choose it.
    static constexpr int kBestAudioTrack = -1;

    // Null when the file cannot be opened, the stream is not decodable audio
    // or `format` is no usable format.
    static std::unique_ptr<AudioDecoder> open(const std::string& path, int streamIndex,
                                              const PcmFormat& format);
    // The same, decoding to the track's own rate, channels and speakers as
    // interleaved 32-bit float; null as well when the track does not tell them.
    static std::unique_ptr<AudioDecoder> open(const std::string& path, int streamIndex);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    const PcmFormat& format() const;
    // Chooses what read() gives from now on, dropping what was decoded for
    // the old format; false (and nothing changed) for a format that is no use.
    bool setFormat(const PcmFormat& format);

    // The track's own rate and channel count (0 when the track does not tell).
    int trackSampleRate() const;
    int trackChannels() const;
    // In frames at the track's own rate; 0 when the file does not tell.
    int64_t durationFrames() const;

    // The next read starts exactly at `frame` (at the track's own rate,
    // counted from the start of the track): what decodes before it is
    // dropped. False when the file cannot seek there; read() then gives -1
    // until a seek succeeds, never the samples from where it stood.
    bool seek(int64_t frame);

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
