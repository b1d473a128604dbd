%module ImageKit
%include "conventions.i"

%{
#include <new>
#include <stdexcept>

#include "standins/imagekit/ImageKit.h"
%}

/* byte stays opaque here, so its pointers travel as "_p_byte". */
%nodefaultctor CQVXImageBuffer;
class CQVXImageBuffer {
};

%exception ImageBuffer::ImageBuffer {
  try {
    $action
  } catch (const std::length_error& error) {
    SWIG_exception_fail(SWIG_ValueError, error.what());
  } catch (const std::bad_alloc&) {
    SWIG_exception_fail(SWIG_MemoryError, "no memory for the image buffer");
  }
}

class ImageBuffer : public CQVXImageBuffer {
public:
    static const int CALLS_KEPT = 64;
    ImageBuffer(int width, int height, int bytesPerPixel);
    int Width();
    int Height();
    int GetBytePerPixel();
    PyObject* Read();
    PyObject* Write(PyObject* data);
    void SetLockable(bool lockable);
    PyObject* Calls();
    void ClearCalls();
};

%qvx_lends(ImageBuffer, static_cast<CQVXImageBuffer *>(self))

class FrameData {
public:
    FrameData(PyObject* data);
    byte* pointer();
    size_t size();
};

%qvx_lends(FrameData, self->pointer())

class WideText {
public:
    WideText(PyObject* text);
    wchar_t* pointer();
};

%qvx_lends(WideText, self->pointer())

/* A pointer, not a text: the proxy that narrow-string arguments accept. */
%typemap(out) char* pointer {
  $result = SWIG_NewPointerObj($1, $descriptor(char *), 0);
}

class NarrowText {
public:
    NarrowText(PyObject* text);
    char* pointer();
};

%qvx_lends(NarrowText, self->pointer())

/* Opaque here: records travel as bare "_p_tagROI" proxies. */
typedef struct tagROI ROI;

ROI* new_roi(int nLeft, int nTop, int nWidth, int nHeight, float fAngle);
