// Stand-in for the application's image buffer module: image buffers, frame
// data and region records that scripts hand to the system's modules.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "modules/layermixer/CQVXImageBuffer.h"
#include "modules/layermixer/ROI.h"

typedef unsigned char byte;

// Pixel memory of width × height pixels, rows following each other. Records
// the names of the three operations the compositor relies on, whoever calls
// them.
class ImageBuffer : public CQVXImageBuffer {
public:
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
    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
    int locks_ = 0;
    bool lockable_ = true;
    std::vector<unsigned char> pixels_;
    std::vector<const char*> calls_;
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
