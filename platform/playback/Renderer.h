// The rendering job of a playback movie, run by the audio device's callback:
// it only copies frames from the ring and keeps count. No lock, no
// allocation, no waiting: its side of the handover offers nothing else. The
// other jobs learn what it did through the handover.
#pragma once

#include <cstdint>

#include "platform/playback/PlaybackHandover.h"

namespace platform {

class Renderer {
public:
    Renderer(RendererSide side, int trackRate) : side_(side), trackRate_(trackRate) {}
    void setDeviceFormat(int sampleRate, int channels) {
        deviceRate_ = sampleRate;
        channels_ = channels;
    }

    // Fills `frames` interleaved frames; true when it counted an end or a
    // wrap that the notification thread has to hear of.
    bool render(float* samples, int frames);

private:
    int64_t trackFrameOf(int64_t stretchFrame, int64_t deviceFrames) const {
        return stretchFrame + deviceFrames * trackRate_ / deviceRate_;
    }
    void beginStretch(const RingMarker& marker);
    void dropObsolete(uint32_t wanted);
    bool adoptStretch(uint32_t wanted, int frames);
    bool tellPlayedEnds();
    bool takeMarker(const RingMarker& marker, int done, int64_t* start);
    int playStretch(float* samples, int frames, bool* markersTaken);
    void wakeDecoder(bool markersTaken, bool current);

    RendererSide side_;
    const int trackRate_;
    int deviceRate_ = 0;
    int channels_ = 0;

    uint32_t seekSerial_ = 0;   // the seek whose stretch plays; 0 before the first
    int64_t stretchFrame_ = 0;  // track frame where the current stretch began
    int64_t playedInStretch_ = 0;  // device frames since then
    bool ended_ = false;
    // Counted in this buffer, told at the next, once it has been played.
    uint32_t unsignalledWraps_ = 0;
    uint32_t wrapSerial_ = 0;
    bool unsignalledEnd_ = false;
    bool endEmpty_ = false;
};

}  // namespace platform
