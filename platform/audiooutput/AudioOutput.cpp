#include "platform/audiooutput/AudioOutput.h"

#include <SDL.h>

#include <mutex>

namespace platform {
namespace {

std::mutex g_driverMutex;
bool g_initialised = false;
bool g_anyDeviceOpened = false;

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

std::unique_ptr<AudioOutput> AudioOutput::open(int sampleRate, int channels, RenderFunction render,
                                               void* context) {
    std::unique_ptr<AudioOutput> output(new AudioOutput);
    output->render_ = render;
    output->context_ = context;

    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Uint8(channels);
    wanted.samples = Uint16(bufferFramesFor(sampleRate));
    wanted.callback = &AudioOutput::deviceCallback;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained;
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;

    std::lock_guard<std::mutex> lock(g_driverMutex);
    if (!g_initialised) {
        g_initialised = initialiseAudio() || fallBackToDummy();
        if (!g_initialised) return nullptr;
    }
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes);
    if (device == 0 && !g_anyDeviceOpened && !usingDummy()) {
        // The driver loaded but has no device to offer: no sound hardware.
        if (!fallBackToDummy()) {
            g_initialised = false;
            return nullptr;
        }
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes);
    }
    if (device == 0) return nullptr;
    g_anyDeviceOpened = true;
    output->device_ = device;
    output->sampleRate_ = obtained.freq;
    output->channels_ = obtained.channels;
    output->bufferFrames_ = obtained.samples;
    return output;
}

AudioOutput::~AudioOutput() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void AudioOutput::resume() { SDL_PauseAudioDevice(device_, 0); }

void AudioOutput::pause() { SDL_PauseAudioDevice(device_, 1); }

std::string AudioOutput::driverName() {
    std::lock_guard<std::mutex> lock(g_driverMutex);
    const char* name = g_initialised ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

void AudioOutput::deviceCallback(void* self, unsigned char* stream, int length) {
    auto* output = static_cast<AudioOutput*>(self);
    const int frames = length / int(sizeof(float) * output->channels_);
    output->render_(output->context_, reinterpret_cast<float*>(stream), frames);
}

}  // namespace platform
