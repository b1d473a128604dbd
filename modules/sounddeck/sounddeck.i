%module SoundDeck
%include "conventions.i"

%{
#include "modules/sounddeck/AudioBox.h"
%}

%init %{
StopPlayerNotificationsAtExit();
%}

/* What the scripts may call, in the order of the module's function table;
   Close and the callback holder's own calls stay native. */
bool IsDRMProtected(const WCHAR* path);

class AudioBox {
public:
    AudioBox();
    virtual ~AudioBox();
    void SetCallback(PyObject* callback);
    bool Open(const WCHAR* path);
    void Play();
    void Pause();
    void Stop();
    bool SetPos(float seconds);
    void SetLoop(bool loop);
    bool SetVolume(float volume);
    float GetPos();
    bool GetLoop();
    float GetVolume();
    float GetDuration();
    int GetRepeatCount();
    PyObject* CheckFile(const WCHAR* path);
    bool CheckAudioDevice();
};
