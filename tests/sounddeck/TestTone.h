// A mono 16-bit WAV tone written for a test, and its samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Returns the very samples it wrote, so a test can compare decoded frames one by one. The small i
// % 7 term breaks up the tone's own repetition, which at 8000 Hz comes every 200 frames.
inline std::vector<int16_t> writeTestTone(const std::string& path, int rate, int frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = int16_t(20000 * std::cos(2 * M_PI * 440.0 * i / rate) + (i % 7));
    auto put32 = [](std::FILE* f, uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto put16 = [](std::FILE* f, uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const uint32_t bytes = uint32_t(frames) * 2;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out the first 8 bytes: 36 bytes of remaining headers plus the samples,
    // so 2400 frames give 4836.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate) * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    return samples;
}
