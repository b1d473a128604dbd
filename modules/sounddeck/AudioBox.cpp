#include "modules/sounddeck/AudioBox.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "modules/filmwriter/WideStringHelpers.h"
#include "platform/systemlog/SystemLog.h"

using platform::NotificationCenter;
using platform::PlaybackMovie;
using platform::PlaybackTime;

namespace {

const char* const kOpenFunction = "bool AudioBox::Open(const WCHAR*)";
const char* const kSetVolumeFunction = "bool AudioBox::SetVolume(float)";

void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logMessage(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    platform::SystemLog(buffer);
}

// The file a path names, as the platform opens it: nil for text that is no
// platform string.
std::unique_ptr<PlaybackMovie> movieForPath(const PlatformStringRef& path) {
    if (!path) return nullptr;
    return PlaybackMovie::open(path->utf8());
}

}  // namespace

bool IsDRMProtected(const WCHAR*) { return false; }

AudioBox::AudioBox() : loop(false), repeatCount(0) {}

AudioBox::~AudioBox() { Close(); }

void AudioBox::SetCallback(PyObject* callback) { PyCallback::SetCallback(callback); }

bool AudioBox::Open(const WCHAR* path) {
    if (path == nullptr) {
        logMessage("%s: Empty filename\n", kOpenFunction);
        CallBack("s", "OpenFail");
        return false;
    }
    Close();
    const PlatformStringRef url = _NSSTR(path);
    movie = movieForPath(url);
    if (!movie) {
        logMessage("%s: initWithURL fail: %s\n", kOpenFunction, url ? url->utf8().c_str() : "(null)");
        Close();
        CallBack("s", "OpenFail");
        return false;
    }
    movie->setAttribute(1, platform::QTMovieLoadStateAttribute);
    if (loop) movie->setAttribute(1, "QTMovieLoopsAttribute");

    NotificationCenter& center = NotificationCenter::defaultCenter();
    endObserver = center.addObserverForName(platform::QTMovieDidEndNotification, movie.get(),
                                            [this](const platform::Notification&) { movieDidEnd(); });
    rateObserver = center.addObserverForName(platform::QTMovieRateDidChangeNotification, movie.get(),
                                             [this](const platform::Notification&) { movieRateDidChange(); });
    CallBack("s", "OpenOK");
    return true;
}

void AudioBox::Close() {
    repeatCount = 0;
    if (!endObserver && !rateObserver && !movie) return;
    // A handler of this object may be waiting for the interpreter lock on
    // the player thread; let it finish before its registration goes.
    PyAutoUnlock unlock;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (endObserver) {
        center.removeObserver(endObserver);
        endObserver.reset();
    }
    if (rateObserver) {
        center.removeObserver(rateObserver);
        rateObserver.reset();
    }
    movie.reset();
}

// Runs on the player thread. Firing is the last thing it does: the callable
// may destroy this object.
void AudioBox::movieDidEnd() {
    if (loop) {
        Stop();
        Play();
        ++repeatCount;
        CallBack("s", "Repeat");
    } else {
        CallBack("s", "Complete");
    }
}

void AudioBox::movieRateDidChange() {
    const double rate = movie ? movie->rate() : 0.0;
    CallBack("sf", "Rate Change", rate);
}

void AudioBox::Play() {
    if (movie) movie->play();
}

void AudioBox::Pause() {
    if (movie) movie->stop();
}

void AudioBox::Stop() {
    Pause();
    SetPos(0.0f);
}

bool AudioBox::SetPos(float seconds) {
    if (!movie) return false;
    PlaybackTime time = movie->currentTime();
    // Whole seconds, the fraction dropped; a position that is no number
    // goes to the start, and one too far for the time value saturates.
    const double whole = std::isfinite(seconds) ? std::trunc(double(seconds)) : 0.0;
    const double scale = double(time.timeScale);
    const double value = whole * scale;
    if (value >= 9.2e18)
        time.timeValue = INT64_MAX;
    else if (value <= -9.2e18)
        time.timeValue = INT64_MIN;
    else
        time.timeValue = int64_t(whole) * time.timeScale;
    movie->setCurrentTime(time);
    return true;
}

float AudioBox::GetPos() {
    if (!movie) return 0.0f;
    const PlaybackTime time = movie->currentTime();
    if (time.timeScale == 0) return 0.0f;
    return float(time.timeValue) / float(time.timeScale);
}

float AudioBox::GetDuration() {
    if (!movie) return 0.0f;
    const PlaybackTime duration = movie->duration();
    if (duration.timeScale == 0) return 0.0f;
    return float(duration.timeValue / duration.timeScale);
}

bool AudioBox::SetVolume(float volume) {
    // NaN is refused with the out-of-range values.
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        logMessage("%s: Invalid Argument\n", kSetVolumeFunction);
        return false;
    }
    if (!movie) return false;
    movie->setVolume(volume);
    return true;
}

float AudioBox::GetVolume() { return movie ? movie->volume() : 0.0f; }

void AudioBox::SetLoop(bool flag) { loop = flag; }

bool AudioBox::GetLoop() { return loop; }

int AudioBox::GetRepeatCount() { return repeatCount; }

bool AudioBox::CheckAudioDevice() { return false; }

PyObject* AudioBox::CheckFile(const WCHAR* path) {
    bool playable = false;
    if (path != nullptr) playable = movieForPath(_NSSTR(path)) != nullptr;
    return Py_BuildValue("bs", playable ? 1 : 0, "");
}
