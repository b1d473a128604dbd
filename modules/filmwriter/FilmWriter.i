%module FilmWriter
%include "conventions.i"

%{
#include "modules/filmwriter/CMovieMaker.h"
typedef unsigned char byte;
%}

/* byte stays opaque, so frame data travels as "_p_byte" proxies made by the
   application's image module. cleanup, writeToFile and appendAudioClip are
   not offered to the scripts. */
class CMovieMaker {
public:
    CMovieMaker();
    ~CMovieMaker();
    void setCore(PyObject* core);
    bool initWithURL(wchar_t const* path);
    void close();
    int addVideoInput(PyObject* settings);
    int addAudioInput(PyObject* settings);
    bool appendVideoSample(int reserved, int frameWidth, int frameHeight, int bitsPerComponent, int bitsPerPixel,
                           int bytesPerRow, byte* pixels, int dataSize, float seconds);
    bool setDuration(float seconds);
    bool startWriting();
    void markAsFinished();
    bool finishWriting();
    void onRequestMediaDataWhenReadyOnQueue(void* context);
};
