// Media fixtures the native tests make at run time.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/media/WavFile.h"

namespace testmedia {

// A folder of its own under the system's temporary folder, removed with the
// object; its path is empty when it could not be made.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qvx-media-XXXXXX";
        if (const char* made = mkdtemp(pattern)) path_ = made;
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The tone's peak, as a fraction of 16-bit full scale.
constexpr double kToneAmplitude = 20000.0 / 32768.0;

// A 16-bit PCM WAV file of `frames` frames of a 440 Hz tone, the same in every
// channel; returns its samples, interleaved. A small sawtooth rides on the
// tone so that a stretch read a few frames off does not match by symmetry.
inline std::vector<int16_t> writeToneWav(const std::string& path, int rate, int64_t frames, int channels = 1) {
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(20000 * std::cos(2 * M_PI * 440.0 * double(i) / rate) + double(i % 7));
        for (int c = 0; c < channels; ++c) samples.push_back(v);
    }
    writePcm16Wav(path, rate, channels, samples);
    return samples;
}

// RGBX pixels, top row first: a gradient that moves with `index`.
inline std::vector<unsigned char> gradientFrame(int width, int height, int index) {
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = (unsigned char)((x * 255 / width + index * 8) & 255);
            p[1] = (unsigned char)(y * 255 / height);
            p[2] = (unsigned char)(128 + 60 * std::sin((x + y + index * 4) / 9.0));
            p[3] = 0;
        }
    return pixels;
}

}  // namespace testmedia
