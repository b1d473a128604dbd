// The audio of a media file decoded for playback: its one best audio track
// as interleaved 32-bit float frames at the rate and channel count the
// output asks for, with sample-exact seeking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class AudioFileDecoder {
public:
    // Null when the file cannot be read or holds no decodable audio.
    static std::unique_ptr<AudioFileDecoder> open(const std::string& path);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // The track's own rate and channel count.
    int sampleRate() const;
    int channels() const;
    // In frames at the track's own rate; 0 when the file does not tell.
    int64_t durationFrames() const;

    // Chooses what read() produces; false when that conversion is refused.
    bool setOutputFormat(int sampleRate, int channels);

    // The next read starts at `frame` (at the track's own rate, counted from
    // the start of the track). False when the file cannot seek there.
    bool seek(int64_t frame);

    // Up to `maxFrames` frames into `out`; fewer only at the end of the track,
    // 0 once it has ended (or decoding failed).
    long read(float* out, long maxFrames);

private:
    struct State;
    explicit AudioFileDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
