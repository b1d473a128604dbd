// The working movie's video is a list of runs: each run is one encoder's
// output for frames added in increasing time order. A frame that does not
// come after the run's last one, or other compression attributes, start a
// new run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Where a run's packet lies in the working movie, in decoding order.
struct PacketPlace {
    int64_t offset = 0;
    bool key = false;
};

struct VideoRun {
    uint32_t id = 0;
    VideoRunConfig config;
    int64_t frames = 0;
    int64_t firstTick = 0, lastTick = 0;  // presentation times of its frames
    int64_t firstDts = 0, lastDts = 0;
    int64_t packets = 0;
    std::vector<PacketPlace> places;
    int keyFrameInterval = 0;  // of the encoder that made it; not recorded in the file
};

// One added frame: when it shows, for how long, the how-manieth added it
// was, and the packet that holds it.
struct FramePlace {
    int64_t tick = 0, duration = 0;
    int64_t order = 0;
    uint32_t run = 0;
    int64_t packet = 0;  // index in the run's places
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

class WorkingMovieFile;
// Reads the packet record at `offset`.
bool ReadPacketAt(WorkingMovieFile& file, int64_t offset, VideoPacketRecord& packet);

// A packet holding the record's bytes and times; false when out of memory.
bool PacketOfRecord(const VideoPacketRecord& record, AVPacket* packet);
// Whether packets of the two runs can follow one another in one stream.
bool SameStream(const VideoRunConfig& a, const VideoRunConfig& b);

// Codec parameters of a run's stream, for a muxer or a decoder.
void FillCodecParameters(const VideoRunConfig& config, AVCodecParameters* parameters);

}  // namespace platform
