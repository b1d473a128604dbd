// Media fixtures made with the ffmpeg program, and FFmpeg's own decode of
// them as the reference a decoder must match.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testmedia {

// Runs the ffmpeg program with `arguments` (quoted by the caller).
inline bool ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " </dev/null";
    return std::system(command.c_str()) == 0;
}

// FFmpeg's decode of one audio track as interleaved 32-bit float, at the
// track's own rate and channels unless `options` says otherwise. One decoding
// thread: frame threads lose the frames around a damaged one.
inline std::vector<float> ffmpegDecode(const std::string& path, const std::string& options = "-map 0:a:0",
                                       const std::string& inputOptions = "") {
    const std::string command =
        "ffmpeg -nostdin -v error -threads 1 " + inputOptions + " -i '" + path + "' " + options + " -f f32le - </dev/null";
    std::vector<float> samples;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return samples;
    float block[4096];
    size_t got;
    while ((got = std::fread(block, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), block, block + got);
    ::pclose(pipe);
    return samples;
}

}  // namespace testmedia
