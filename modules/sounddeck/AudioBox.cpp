#include "modules/sounddeck/AudioBox.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <string>
#include <utility>

#include "bridge/DebugLog.h"
#include "bridge/InterpreterExit.h"
#include "modules/filmwriter/WideStringHelpers.h"
#include "platform/notifications/NotificationQueue.h"
#include "platform/systemlog/SystemLog.h"

using platform::NotificationCenter;
using platform::PlaybackMovie;
using platform::MovieTime;

namespace {

const char* const kOpenFunction = "bool AudioBox::Open(const WCHAR*)";
const char* const kSetVolumeFunction = "bool AudioBox::SetVolume(float)";

// The player's own messages: logged whatever the debug switch says, and
// whole, so that a long path is not cut as dprintf would cut it.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string message(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&message[0], message.size() + 1, format, args);
    va_end(args);
    platform::SystemLog(message);
}

// Said once in a run, with the debug log on.
void noteWhereSoundGoes(const PlaybackMovie& movie) {
    static std::atomic<bool> said{false};
    if (movie.playsToNoDevice() && !said.exchange(true))
        dprintf("AudioBox: no sound device; playing in real time to none\n");
}

}  // namespace

bool IsDRMProtected(const WCHAR*) { return false; }

namespace {

// Before the interpreter finalises: the notification thread is the one
// thread of the players that calls into Python. What it runs now may need
// the lock, so the lock is given up while it finishes.
void stopNotificationsAtExit() {
    PyAutoUnlock unlock;
    platform::NotificationQueue::defaultQueue().stop();
}

}  // namespace

void StopPlayerNotificationsAtExit() { RunAtInterpreterExit(&stopNotificationsAtExit); }

AudioBox::AudioBox() : loop(false), repeatCount(0), destroying_(false) {}

AudioBox::~AudioBox() {
    // Close gives the lock up while it waits; no other thread may open this
    // object again meanwhile.
    destroying_ = true;
    while (movie) Close();
}

void AudioBox::SetCallback(PyObject* callback) { PyCallback::SetCallback(callback); }

bool AudioBox::Open(const WCHAR* path) {
    if (path == nullptr) {
        logMessage("%s: Empty filename\n", kOpenFunction);
        CallBack("s", "OpenFail");
        return false;
    }
    Close();
    const PlatformStringRef url = _NSSTR(path);
    std::unique_ptr<PlaybackMovie> opened = url ? PlaybackMovie::open(url->utf8()) : nullptr;
    if (!opened) {
        logMessage("%s: initWithURL fail: %s\n", kOpenFunction, url ? url->utf8().c_str() : "(null)");
        Close();
        CallBack("s", "OpenFail");
        return false;
    }
    if (destroying_) return false;
    noteWhereSoundGoes(*opened);
    // Another thread may have opened this object while Close waited; its
    // movie goes too, before this one takes its place.
    while (movie) Close();
    movie = std::move(opened);
    movie->setAttribute(1, platform::QTMovieLoadStateAttribute);
    if (loop) movie->setAttribute(1, "QTMovieLoopsAttribute");

    NotificationCenter& center = NotificationCenter::defaultCenter();
    endObserver = center.addObserverForName(platform::QTMovieDidEndNotification, movie.get(),
                                            [this](const platform::Notification& n) { movieDidEnd(n); });
    rateObserver = center.addObserverForName(platform::QTMovieRateDidChangeNotification, movie.get(),
                                             [this](const platform::Notification& n) { movieRateDidChange(n); });
    CallBack("s", "OpenOK");
    return true;
}

void AudioBox::Close() {
    assert(PyGILState_Check());
    repeatCount = 0;
    // Taken out of the object while the interpreter lock is held, so that a
    // thread that runs while this one waits finds it closed.
    platform::ObserverToken ending[] = {std::move(endObserver), std::move(rateObserver)};
    std::unique_ptr<PlaybackMovie> released = std::move(movie);
    endObserver.reset();
    rateObserver.reset();
    if (!ending[0] && !ending[1] && !released) return;
    // A handler of this object may be waiting for the lock on the
    // notification thread; the lock is given up only for that wait.
    PyAutoUnlock unlock;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (auto& observer : ending)
        if (observer) center.removeObserver(observer);
    released.reset();
}

// Both handlers run on the notification thread, after whatever posted them
// has returned. They work under the interpreter lock, which every other
// entry point holds, and only on the movie they were registered for; firing
// is the last thing they do, since the callable may destroy this object.
void AudioBox::movieDidEnd(const platform::Notification& notification) {
    const char* event = "Complete";
    {
        PyAutoLock lock;
        if (movie.get() != notification.object) return;
        if (loop) {
            Stop();
            Play();
            ++repeatCount;
            event = "Repeat";
        }
    }
    CallBack("s", event);
}

void AudioBox::movieRateDidChange(const platform::Notification& notification) {
    {
        PyAutoLock lock;
        if (movie.get() != notification.object) return;
    }
    CallBack("sf", "Rate Change", notification.number);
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
    // Whole seconds, the fraction dropped; the movie keeps it within itself.
    movie->setCurrentSeconds(std::trunc(double(seconds)));
    return true;
}

float AudioBox::GetPos() {
    if (!movie) return 0.0f;
    const MovieTime time = movie->currentTime();
    if (time.timeScale == 0) return 0.0f;
    return float(time.timeValue) / float(time.timeScale);
}

float AudioBox::GetDuration() {
    if (!movie) return 0.0f;
    const MovieTime duration = movie->duration();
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
    if (path != nullptr) {
        const PlatformStringRef url = _NSSTR(path);
        playable = url && PlaybackMovie::isPlayable(url->utf8());
    }
    return Py_BuildValue("bs", playable ? 1 : 0, "");
}
