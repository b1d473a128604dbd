// Stand-in for the application's image buffer module: image buffers, frame
// data and region records that scripts hand to the system's modules.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "modules/layermixer/CQVXImageBuffer.h"
#include "modules/layermixer/ROI.h"

typedef unsigned char byte;

// Pixel memory of width × height pixels, rows following each other. Records
// the names of the three operations the compositor relies on, whoever calls
// them: the latest CALLS_KEPT of them.
class ImageBuffer : public CQVXImageBuffer {
public:
    static const int CALLS_KEPT = 64;

    // Throws std::length_error when the byte count overflows and
    // std::bad_alloc when the memory cannot be had; a negative size gives a
    // buffer without memory.
    ImageBuffer(int width, int height, int bytesPerPixel);

    bool Allocate(int width, int height, int bytesPerPixel) override;
    bool LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) override;
    void UnlockBuffer() override;
    bool IsLocked() override;
    int GetBytePerPixel() override;

    int Width();
    int Height();
    PyObject* Read();
    PyObject* Write(PyObject* data);
    void SetLockable(bool lockable);
    PyObject* Calls();
    void ClearCalls();

private:
    struct Free {
        void operator()(unsigned char* memory) const { std::free(memory); }
    };

    void record(const char* call);

    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
    int locks_ = 0;
    bool lockable_ = true;
    // From calloc, whose failure is a null pointer here and under the
    // sanitizers alike (where a failed operator new ends the process).
    std::unique_ptr<unsigned char[], Free> pixels_;
    size_t size_ = 0;
    std::deque<const char*> calls_;
};

class FrameData {
public:
    explicit FrameData(PyObject* data);
    byte* pointer();
    size_t size();

private:
    std::string bytes_;
};

class WideText {
public:
    explicit WideText(PyObject* text);
    wchar_t* pointer();

private:
    std::wstring text_;
};

class NarrowText {
public:
    explicit NarrowText(PyObject* text);
    char* pointer();

private:
    std::string text_;
};

// A record allocated with new and owned by nobody: whoever receives it frees it.
ROI* new_roi(int nLeft, int nTop, int nWidth, int nHeight, float fAngle);
