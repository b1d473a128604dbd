#include "platform/playback/PlaybackEngine.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/notifications/NotificationCenter.h"
#include "platform/playback/PlaybackMovie.h"

namespace platform {
namespace {

// Frames the decoder stays ahead of the device: about half a second.
size_t ringCapacityFor(int deviceRate, int bufferFrames) {
    size_t capacity = 1024;
    while (capacity < size_t(deviceRate) / 2 || capacity < size_t(bufferFrames) * 4) capacity *= 2;
    return capacity;
}

constexpr long kIdleWakeMilliseconds = 200;
// How long the first play waits for the first decoded frames.
constexpr auto kPrimingWait = std::chrono::milliseconds(250);

// Each decoding thread would get a heap of its own (up to eight a core), and
// glibc keeps what lies at the top of such a heap once its threads have
// ended, trimming or not: 200 players left 80 to 160 MiB behind. Eight heaps
// shared by every thread give it back as players go. A limit the process
// was given stands; so does one fixed before the first player.
void shareThreadHeaps() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("MALLOC_ARENA_MAX") == nullptr && std::getenv("GLIBC_TUNABLES") == nullptr)
            mallopt(M_ARENA_MAX, 8);
    });
}

}  // namespace

bool PlaybackEngine::openOutput() {
    output = AudioOutput::open(&PlaybackEngine::render, this);
    if (!output) return false;
    deviceRate = output->sampleRate();
    deviceChannels = output->channels();
    if (!decoder->setFormat(PcmFormat{deviceRate, deviceChannels, PcmSampleFormat::Float32})) {
        output.reset();
        return false;
    }
    ring.allocate(ringCapacityFor(deviceRate, output->bufferFrames()), deviceChannels);
    return true;
}

void PlaybackEngine::start(const std::shared_ptr<PlaybackEngine>& self) {
    if (started) return;
    started = true;
    shareThreadHeaps();
    eventSource = NotificationQueue::defaultQueue().addSource([this] { pollEvents(); });
    decoderThread = std::thread([self] { self->decodeLoop(); });
    std::unique_lock<std::mutex> lock(requestMutex);
    primedChanged.wait_for(lock, kPrimingWait, [&] { return primedSerial == seekSerial; });
}

void PlaybackEngine::shutDown() {
    shuttingDown.store(true);
    decoderWake.post();
    {
        std::lock_guard<std::mutex> lock(controlMutex);
        output.reset();  // the render callback has returned for good
    }
    if (decoderThread.joinable()) decoderThread.join();
    NotificationQueue& queue = NotificationQueue::defaultQueue();
    if (eventSource != 0) queue.removeSource(eventSource);
    queue.dequeueNotificationsMatching(owner);
}

void PlaybackEngine::post(const char* name, double number) {
    if (shuttingDown.load()) return;
    NotificationQueue::defaultQueue().enqueueNotification(Notification{name, owner, number});
}

uint32_t PlaybackEngine::requestSeek(int64_t frame) {
    uint32_t serial;
    targetFrame = frame;
    atEnd = false;
    {
        std::lock_guard<std::mutex> request(requestMutex);
        serial = ++seekSerial;
        seekTarget = frame;
    }
    requestedSerial.store(serial, std::memory_order_release);
    return serial;
}

uint32_t PlaybackEngine::wrapBeingHandled() const {
    const Notification* posting = NotificationQueue::defaultQueue().notificationBeingPosted();
    if (!posting || posting->object != owner || posting->name != QTMovieDidEndNotification) return 0;
    if (!(posting->number >= 1.0)) return 0;  // an end, not a wrap
    const uint32_t wrap = uint32_t(posting->number);
    return wrap == settledWrap ? 0 : wrap;
}

bool PlaybackEngine::rewindsToWrap(int64_t frame) const {
    // Wrapped since the latest seek, so the movie plays from 0 already.
    return frame == 0 && wrapBeingHandled() != 0 &&
           wrapSerial.load(std::memory_order_acquire) == requestedSerial.load();
}

void PlaybackEngine::settleWrapRestart() {
    const bool rewind = wrapRewindSkipped;
    wrapRewindSkipped = false;
    if (!wrapPausePending) return;
    wrapPausePending = false;
    settledWrap = wrapInHandler;
    if (output) output->pause();
    if (rewind) {
        requestSeek(0);
        decoderWake.post();
    }
}

void PlaybackEngine::rateChanged(float newRate) {
    if (shuttingDown.load()) return;
    NotificationQueue::defaultQueue().enqueueNotification(
        Notification{QTMovieRateDidChangeNotification, owner, double(newRate)});
}

bool PlaybackEngine::stopAtEnd(bool* rateChanged, bool requested) {
    std::lock_guard<std::mutex> lock(controlMutex);
    *rateChanged = false;
    if (requested) {
        // A play at the end: nothing is left to play.
        if (!atEnd || rate == 0.0f) return false;
    } else {
        if (endSerial.load(std::memory_order_relaxed) != requestedSerial.load()) return false;
        atEnd = true;
    }
    if (rate != 0.0f) {
        rate = 0.0f;
        if (output) output->pause();
        *rateChanged = true;
    }
    return true;
}

void PlaybackEngine::pollEvents() {
    {
        // No handler runs now: a wrap's handler has returned.
        std::lock_guard<std::mutex> lock(controlMutex);
        settleWrapRestart();
    }
    const uint32_t wrapCount = wraps.load(std::memory_order_acquire);
    while (postedWraps != wrapCount) {
        ++postedWraps;
        post(QTMovieDidEndNotification, double(postedWraps));
    }
    const uint32_t endCount = ends.load(std::memory_order_acquire);
    const bool reached = endCount != handledEnds;
    handledEnds = endCount;
    const bool requested = endRequested.exchange(false);
    for (bool asked : {false, true}) {
        if (asked ? !requested : !reached) continue;
        bool rateWasChanged = false;
        if (!stopAtEnd(&rateWasChanged, asked)) continue;
        if (rateWasChanged) rateChanged(0.0f);
        post(QTMovieDidEndNotification);
    }
}

void PlaybackEngine::decodeLoop() {
    uint32_t serial = 0;
    bool atTrackEnd = false;
    bool unreadable = false;  // until the next seek succeeds
    auto idle = [&] {
        decoderIdle.store(true);
        decoderWake.waitFor(kIdleWakeMilliseconds);
        decoderIdle.store(false);
    };
    auto pushMarker = [&](const RingMarker& marker) {
        while (!markers.push(marker)) {
            if (shuttingDown.load()) return false;
            idle();
        }
        return true;
    };
    auto markPrimed = [&] {
        {
            std::lock_guard<std::mutex> lock(requestMutex);
            if (primedSerial == serial) return;
            primedSerial = serial;
        }
        primedChanged.notify_all();
    };
    // After a failed seek the decoder has nothing to give from `frame`: the
    // movie ends there, with none of the frames of where it stood.
    auto beginStretch = [&](int64_t frame) {
        const bool sought = decoder->seek(frame);
        atTrackEnd = unreadable = !sought;
        if (!pushMarker({ring.writePosition(), RingMarker::StretchStart, serial, frame})) return false;
        if (sought) return true;
        if (!pushMarker({ring.writePosition(), RingMarker::Unreadable, serial, 0})) return false;
        markPrimed();
        return true;
    };

    while (!shuttingDown.load()) {
        uint32_t wanted;
        int64_t target;
        {
            std::lock_guard<std::mutex> lock(requestMutex);
            wanted = seekSerial;
            target = seekTarget;
        }
        if (wanted != serial) {
            serial = wanted;
            if (!beginStretch(target)) return;
            continue;
        }
        if (atTrackEnd) {
            if (loops.load() && !unreadable) {
                if (!beginStretch(0)) return;
            } else {
                idle();
            }
            continue;
        }
        // Filled to a little short of full, and woken again at half: few
        // wake-ups. What is left over takes the first frames after a seek at
        // once, whatever stands before them, which the device will skip.
        const bool primed = primedSerial == serial;
        if (ring.freeFrames() < (primed ? ring.capacity() / 8 : 1)) {
            idle();
            continue;
        }
        size_t room = 0;
        uint8_t* region = reinterpret_cast<uint8_t*>(ring.writeRegion(&room));
        const long count = decoder->read(&region, long(room));
        if (count > 0) {
            ring.commit(size_t(count));
        } else {
            if (!pushMarker({ring.writePosition(), RingMarker::TrackEnd, serial, 0})) return;
            atTrackEnd = true;
        }
        markPrimed();
    }
}

}  // namespace platform
