// Media fixtures the native tests make at run time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/media/WavFile.h"

namespace testmedia {

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qvx-media-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A 16-bit PCM WAV file holding a sine tone.
inline void writeToneWav(const std::string& path, double seconds, double frequency, int rate = 44100,
                         int channels = 1) {
    const int64_t frames = int64_t(seconds * rate);
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        int16_t v = int16_t(std::lround(12000 * std::sin(2 * M_PI * frequency * double(i) / rate)));
        for (int c = 0; c < channels; ++c) samples.push_back(v);
    }
    writePcm16Wav(path, rate, channels, samples);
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
