// A mono 16-bit WAV tone written for a test, and its samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/media/WavFile.h"

inline std::vector<int16_t> writeTestTone(const std::string& path, int rate, int frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = int16_t(20000 * std::cos(2 * M_PI * 440.0 * i / rate) + (i % 7));
    testmedia::writePcm16Wav(path, rate, 1, samples);
    return samples;
}
