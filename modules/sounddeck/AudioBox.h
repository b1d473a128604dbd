// The audio player: one audio file at a time, played through a playback
// movie, with its events reported to the Python callable it holds.
#pragma once

#include <memory>

#include "bridge/BindingTypes.h"
#include "bridge/PyCallback.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/playback/PlaybackMovie.h"

// Always false; the path is not read.
bool IsDRMProtected(const WCHAR* path);

// From the module's initialisation: no player calls into Python once the
// interpreter has begun to end.
void StopPlayerNotificationsAtExit();

class AudioBox : public PyCallback {
public:
    AudioBox();
    virtual ~AudioBox();

    void SetCallback(PyObject* callback);
    bool Open(const WCHAR* path);
    void Close();
    void Play();
    void Pause();
    void Stop();
    bool SetPos(float seconds);
    float GetPos();
    float GetDuration();
    bool SetVolume(float volume);
    float GetVolume();
    void SetLoop(bool loop);
    bool GetLoop();
    int GetRepeatCount();
    bool CheckAudioDevice();
    // A new reference to (1, '') when the file can be played, else (0, '').
    PyObject* CheckFile(const WCHAR* path);

private:
    void movieDidEnd(const platform::Notification& notification);
    void movieRateDidChange(const platform::Notification& notification);

    std::unique_ptr<platform::PlaybackMovie> movie;
    platform::ObserverToken endObserver;
    platform::ObserverToken rateObserver;
    bool loop;
    int repeatCount;
    bool destroying_;
};
