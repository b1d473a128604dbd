// Writing a 16-bit PCM WAV file, for the native tests' audio fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testmedia {

// `samples` holds `channels` interleaved samples per frame.
inline void writePcm16Wav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    auto put32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto put16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(uint16_t(channels));
    put32(uint32_t(rate));
    put32(uint32_t(rate * channels * 2));
    put16(uint16_t(channels * 2));
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(bytes);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
}

}  // namespace testmedia
