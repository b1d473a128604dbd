%module FilmWriter
%include "conventions.i"

%{
#include <new>

#include "bridge/InterpreterExit.h"
#include "modules/filmwriter/CMovieMaker.h"
#include "modules/filmwriter/WriterRegistry.h"
typedef unsigned char byte;
%}

/* Writing tasks call into Python: they end before the interpreter finalises. */
%init %{
RunAtInterpreterExit(&WriterRegistry::closeAllForExit);
%}

/* No C++ exception leaves a wrapper. */
%exception {
    try {
        $action
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        SWIG_fail;
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_SystemError, error.what());
        SWIG_fail;
    }
}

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
