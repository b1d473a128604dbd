#include "platform/audiooutput/AudioOutput.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audiooutput/SoundDrivers.h"
#include "platform/clock/MonotonicClock.h"

namespace platform {
namespace {

constexpr int kFallbackRate = 48000;
constexpr int kChannels = 2;
constexpr int kPeriodMilliseconds = 20;
// How long the device stays open after its last output goes, so that the
// next player does not pay for opening it again.
constexpr auto kKeepOpen = std::chrono::seconds(5);

}  // namespace

// The one device and the outputs mixed into it. The device's callback takes
// no lock: it reads the list of outputs through an atomic pointer and marks
// each of its runs in `callbacks` (odd while it runs), which is how a change
// of the list knows the callback has let go of the old one.
struct SharedDevice {
    std::mutex mutex;  // opening, closing and the list; never the callback's
    std::condition_variable outputsChanged;
    bool sdlTried = false;
    bool sdlReady = false;
    bool open = false;
    bool clocked = false;  // our own clock in place of a device
    SDL_AudioDeviceID id = 0;
    int sampleRate = 0;
    int bufferFrames = 0;
    std::vector<AudioOutput*> outputs;  // the list the callback's copy is made from
    std::vector<float> mixBuffer;       // the callback's alone while the device is open

    std::atomic<std::vector<AudioOutput*>*> playing{nullptr};
    std::atomic<uint64_t> callbacks{0};
    std::atomic<bool> clockRuns{false};
    std::thread clock;

    static SharedDevice& get() {
        static SharedDevice* device = new SharedDevice;  // in use until the process ends
        return *device;
    }

    void waitForCallbackToPass() {
        const uint64_t seen = callbacks.load();
        if (seen & 1)
            while (callbacks.load() == seen) std::this_thread::yield();
    }

    // With `mutex` held, as its guard says. With no output left, nothing is kept: a list or
    // room kept from a busy time would pin the heap below it.
    void publishOutputs(const std::lock_guard<std::mutex>& held) {
        (void)held;
        if (outputs.empty()) std::vector<AudioOutput*>().swap(outputs);
        auto* list = outputs.empty() ? nullptr : new std::vector<AudioOutput*>(outputs);
        std::vector<AudioOutput*>* old = playing.exchange(list);
        waitForCallbackToPass();
        delete old;
    }

    void mix(float* out, int frames) {
        callbacks.fetch_add(1);
        const size_t count = size_t(frames) * kChannels;
        bool silent = true;
        if (const std::vector<AudioOutput*>* list = playing.load()) {
            for (AudioOutput* output : *list) {
                if (!output->playing_.load()) continue;
                if (silent) {
                    output->render_(output->context_, out, frames);
                    silent = false;
                } else if (mixBuffer.size() >= count) {
                    output->render_(output->context_, mixBuffer.data(), frames);
                    for (size_t i = 0; i < count; ++i) out[i] += mixBuffer[i];
                }
            }
        }
        if (silent) std::memset(out, 0, count * sizeof(float));
        callbacks.fetch_add(1);
    }

    static void sdlCallback(void*, Uint8* stream, int length) {
        get().mix(reinterpret_cast<float*>(stream), length / int(sizeof(float) * kChannels));
    }

    // Hands a buffer to the mix every period, on deadlines of the monotonic
    // clock, so that it keeps the wall clock over any length of time.
    void runClock() {
        std::vector<float> buffer(size_t(bufferFrames) * kChannels);
        const int64_t period = int64_t(bufferFrames) * 1000000000 / sampleRate;
        int64_t deadline = MonotonicNanoseconds();
        while (clockRuns.load()) {
            mix(buffer.data(), bufferFrames);
            deadline += period;
            const int64_t now = MonotonicNanoseconds();
            if (deadline < now - 10 * period) deadline = now;  // the machine stood still
            const timespec until = MonotonicTimespec(deadline);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
        }
    }

    bool initialiseSdl() {
        if (sdlTried) return sdlReady;
        sdlTried = true;
        const std::string drivers = UsableSoundDrivers();
        if (drivers.empty() || drivers == "dummy") return false;
        if (drivers.find("alsa") != std::string::npos) SilenceAlsaErrors();
        // The host application owns the process's signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
        sdlReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        return sdlReady;
    }

    bool openSdl() {
        if (!initialiseSdl()) return false;
        SDL_AudioSpec preferred;
        SDL_zero(preferred);
        const bool known = SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) == 0 && preferred.freq > 0;
        SDL_AudioSpec wanted;
        SDL_zero(wanted);
        wanted.freq = known ? preferred.freq : kFallbackRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = kChannels;
        wanted.samples = Uint16(wanted.freq * kPeriodMilliseconds / 1000);
        wanted.callback = &SharedDevice::sdlCallback;
        SDL_AudioSpec obtained;
        id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (id == 0) return false;
        sampleRate = obtained.freq;
        bufferFrames = obtained.samples;
        return true;
    }

    // With `mutex` held, as its guard says.
    bool openDevice(const std::lock_guard<std::mutex>& held) {
        (void)held;
        clocked = !openSdl();
        if (clocked) {
            sampleRate = kFallbackRate;
            bufferFrames = kFallbackRate * kPeriodMilliseconds / 1000;
        }
        mixBuffer.assign(size_t(bufferFrames) * kChannels, 0.0f);
        if (clocked) {
            clockRuns.store(true);
            clock = std::thread([this] { runClock(); });
        } else {
            SDL_PauseAudioDevice(id, 0);
        }
        open = true;
        std::thread([this] { closeWhenIdle(); }).detach();
        return true;
    }

    // Runs while the device is open; closes it once it has had no output
    // for a while.
    void closeWhenIdle() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            outputsChanged.wait(lock, [&] { return outputs.empty(); });
            if (!outputsChanged.wait_for(lock, kKeepOpen, [&] { return !outputs.empty(); })) break;
        }
        if (clocked) {
            clockRuns.store(false);
            clock.join();
        } else {
            SDL_CloseAudioDevice(id);
            id = 0;
        }
        open = false;
    }
};

std::unique_ptr<AudioOutput> AudioOutput::open(RenderFunction render, void* context) {
    SharedDevice& d = SharedDevice::get();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.open && !d.openDevice(lock)) return nullptr;
    std::unique_ptr<AudioOutput> output(new AudioOutput);
    output->sampleRate_ = d.sampleRate;
    output->channels_ = kChannels;
    output->bufferFrames_ = d.bufferFrames;
    output->toNoDevice_ = d.clocked;
    output->render_ = render;
    output->context_ = context;
    d.outputs.push_back(output.get());
    d.publishOutputs(lock);
    d.outputsChanged.notify_all();
    return output;
}

AudioOutput::~AudioOutput() {
    SharedDevice& d = SharedDevice::get();
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto found = std::find(d.outputs.begin(), d.outputs.end(), this);
    assert(found != d.outputs.end());
    d.outputs.erase(found);
    d.publishOutputs(lock);
    d.outputsChanged.notify_all();
}

void AudioOutput::resume() { playing_.store(true); }

void AudioOutput::pause() {
    playing_.store(false);
    SharedDevice::get().waitForCallbackToPass();
}

}  // namespace platform
