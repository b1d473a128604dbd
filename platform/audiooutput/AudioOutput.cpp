#include "platform/audiooutput/AudioOutput.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The one device and the outputs mixed into it. The device's callback takes
// no lock: it finds the outputs through atomic slots and marks each of its
// runs in `callbacks` (odd while it runs), which is how a removal knows the
// callback has let go of an output.
struct SharedDevice {
    static constexpr int kSlots = 32;

    std::mutex mutex;  // opening, closing and slot assignment; never the callback's
    bool initialised = false;
    bool anyDeviceOpened = false;
    SDL_AudioDeviceID id = 0;
    int sampleRate = 0;
    int channels = 0;
    int bufferFrames = 0;
    int outputs = 0;
    std::vector<float> mixBuffer;  // the callback's alone while the device is open

    std::atomic<AudioOutput*> slots[kSlots] = {};
    std::atomic<uint64_t> callbacks{0};

    static SharedDevice& get() {
        static SharedDevice* device = new SharedDevice;  // in use until the process ends
        return *device;
    }

    void waitForCallbackToPass() {
        const uint64_t seen = callbacks.load();
        if (seen & 1)
            while (callbacks.load() == seen) std::this_thread::yield();
    }

    static void callback(void*, Uint8* stream, int length);
    bool openDevice(int wantedRate, int wantedChannels);
};

namespace {

bool initialiseAudio() {
    // The host application owns the process's signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

bool fallBackToDummy() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    return initialiseAudio();
}

bool usingDummy() {
    const char* name = SDL_GetCurrentAudioDriver();
    return name != nullptr && SDL_strcmp(name, "dummy") == 0;
}

// About a thirtieth of a second, as a power of two.
int bufferFramesFor(int sampleRate) {
    int frames = 256;
    while (frames < sampleRate / 30) frames *= 2;
    return frames;
}

}  // namespace

void SharedDevice::callback(void*, Uint8* stream, int length) {
    SharedDevice& d = get();
    d.callbacks.fetch_add(1);
    float* out = reinterpret_cast<float*>(stream);
    const int frames = length / int(sizeof(float) * d.channels);
    const size_t count = size_t(frames) * d.channels;
    bool silent = true;
    for (auto& slot : d.slots) {
        AudioOutput* output = slot.load();
        if (output == nullptr || !output->playing_.load()) continue;
        if (silent) {
            output->render_(output->context_, out, frames);
            silent = false;
        } else if (d.mixBuffer.size() >= count) {
            output->render_(output->context_, d.mixBuffer.data(), frames);
            for (size_t i = 0; i < count; ++i) out[i] += d.mixBuffer[i];
        }
    }
    if (silent) std::memset(stream, 0, size_t(length));
    d.callbacks.fetch_add(1);
}

bool SharedDevice::openDevice(int wantedRate, int wantedChannels) {
    if (!initialised) {
        initialised = initialiseAudio() || fallBackToDummy();
        if (!initialised) return false;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = wantedRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Uint8(wantedChannels);
    wanted.samples = Uint16(bufferFramesFor(wantedRate));
    wanted.callback = &SharedDevice::callback;
    SDL_AudioSpec obtained;
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes);
    if (id == 0 && !anyDeviceOpened && !usingDummy()) {
        // The driver loaded but offers no device: no sound hardware here.
        if (!fallBackToDummy()) {
            initialised = false;
            return false;
        }
        id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes);
    }
    if (id == 0) return false;
    anyDeviceOpened = true;
    sampleRate = obtained.freq;
    channels = obtained.channels;
    bufferFrames = obtained.samples;
    mixBuffer.assign(size_t(obtained.samples) * obtained.channels, 0.0f);
    SDL_PauseAudioDevice(id, 0);
    return true;
}

std::unique_ptr<AudioOutput> AudioOutput::open(int sampleRate, int channels, RenderFunction render,
                                               void* context) {
    SharedDevice& d = SharedDevice::get();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (channels < 1 || channels > 8) channels = 2;
    if (d.id == 0 && !d.openDevice(sampleRate, channels)) return nullptr;
    int free = -1;
    for (int i = 0; i < SharedDevice::kSlots && free < 0; ++i)
        if (d.slots[i].load() == nullptr) free = i;
    if (free < 0) return nullptr;

    std::unique_ptr<AudioOutput> output(new AudioOutput);
    output->slot_ = free;
    output->sampleRate_ = d.sampleRate;
    output->channels_ = d.channels;
    output->bufferFrames_ = d.bufferFrames;
    output->render_ = render;
    output->context_ = context;
    d.slots[free].store(output.get());
    ++d.outputs;
    return output;
}

AudioOutput::~AudioOutput() {
    SharedDevice& d = SharedDevice::get();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.slots[slot_].store(nullptr);
    d.waitForCallbackToPass();
    if (--d.outputs == 0) {
        // The next output opens the device again, with its own format.
        SDL_CloseAudioDevice(d.id);
        d.id = 0;
    }
}

void AudioOutput::resume() { playing_.store(true); }

void AudioOutput::pause() {
    playing_.store(false);
    SharedDevice::get().waitForCallbackToPass();
}

}  // namespace platform
