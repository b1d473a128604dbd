// The working movie's video is a list of runs: each run is one encoder's
// output for frames added in increasing time order. A frame that does not
// come after the run's last one, or other compression attributes, start a
// new run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/ExportProfile.h"

namespace platform {

struct VideoRunConfig {
    EncoderSettings settings;
    int codecId = 0;
    int width = 0;
    int height = 0;
    int pixelFormat = 0;
    AVRational timeBase{1, 1};  // the encoder's: one unit per frame
    std::string extradata;
};

struct VideoRun {
    uint32_t id = 0;
    VideoRunConfig config;
    int64_t frames = 0;
    int64_t firstTick = 0, lastTick = 0;  // presentation times of its frames
    int64_t firstDts = 0, lastDts = 0;
    int64_t packets = 0;
    int64_t fileBegin = 0, fileEnd = 0;  // where its records lie
};

struct VideoPacketRecord {
    uint32_t runId = 0;
    int64_t pts = 0, dts = 0, duration = 0;  // track ticks
    bool key = false;
    std::string data;
};

std::string EncodeRunStart(uint32_t runId, const VideoRunConfig& config);
bool DecodeRunStart(const std::string& payload, uint32_t& runId, VideoRunConfig& config);
std::string EncodePacket(const VideoPacketRecord& packet);
bool DecodePacket(const std::string& payload, VideoPacketRecord& packet);

// Codec parameters of a run's stream, for a muxer or a decoder.
void FillCodecParameters(const VideoRunConfig& config, AVCodecParameters* parameters);

}  // namespace platform
