#include "standins/imagekit/ImageKit.h"

ImageBuffer::ImageBuffer(int width, int height, int bytesPerPixel) {
    Allocate(width, height, bytesPerPixel);
}

bool ImageBuffer::Allocate(int width, int height, int bytesPerPixel) {
    if (width < 0 || height < 0 || bytesPerPixel < 0) return false;
    width_ = width;
    height_ = height;
    bytesPerPixel_ = bytesPerPixel;
    pixels_.assign(size_t(width) * size_t(height) * size_t(bytesPerPixel), 0);
    return true;
}

bool ImageBuffer::LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) {
    calls_.push_back("LockBuffer");
    if (!lockable_ || pixels_.empty()) return false;
    *ppBuffer = pixels_.data();
    *pWidth = width_;
    *pHeight = height_;
    ++locks_;
    return true;
}

void ImageBuffer::UnlockBuffer() {
    calls_.push_back("UnlockBuffer");
    if (locks_ > 0) --locks_;
}

bool ImageBuffer::IsLocked() { return locks_ > 0; }

int ImageBuffer::GetBytePerPixel() {
    calls_.push_back("GetBytePerPixel");
    return bytesPerPixel_;
}

int ImageBuffer::Width() { return width_; }
int ImageBuffer::Height() { return height_; }

PyObject* ImageBuffer::Read() {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pixels_.data()),
                                     Py_ssize_t(pixels_.size()));
}

PyObject* ImageBuffer::Write(PyObject* data) {
    char* bytes = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(data, &bytes, &length) < 0) return nullptr;
    if (size_t(length) != pixels_.size()) {
        PyErr_Format(PyExc_ValueError, "expected %zu bytes, got %zd", pixels_.size(), length);
        return nullptr;
    }
    std::copy(bytes, bytes + length, pixels_.begin());
    Py_RETURN_NONE;
}

void ImageBuffer::SetLockable(bool lockable) { lockable_ = lockable; }

PyObject* ImageBuffer::Calls() {
    PyObject* list = PyList_New(0);
    for (const char* name : calls_) {
        PyObject* item = PyUnicode_FromString(name);
        PyList_Append(list, item);
        Py_DECREF(item);
    }
    return list;
}

void ImageBuffer::ClearCalls() { calls_.clear(); }

FrameData::FrameData(PyObject* data) {
    if (PyBytes_Check(data)) bytes_.assign(PyBytes_AS_STRING(data), size_t(PyBytes_GET_SIZE(data)));
}

byte* FrameData::pointer() { return reinterpret_cast<byte*>(bytes_.data()); }
size_t FrameData::size() { return bytes_.size(); }

WideText::WideText(PyObject* text) {
    if (!PyUnicode_Check(text)) return;
    Py_ssize_t length = 0;
    if (wchar_t* copy = PyUnicode_AsWideCharString(text, &length)) {
        text_.assign(copy, size_t(length));
        PyMem_Free(copy);
    } else {
        PyErr_Clear();
    }
}

wchar_t* WideText::pointer() { return text_.data(); }

NarrowText::NarrowText(PyObject* text) {
    if (PyBytes_Check(text)) text_.assign(PyBytes_AS_STRING(text), size_t(PyBytes_GET_SIZE(text)));
}

char* NarrowText::pointer() { return text_.data(); }

ROI* new_roi(int nLeft, int nTop, int nWidth, int nHeight, float fAngle) {
    return new ROI{nLeft, nTop, nWidth, nHeight, fAngle};
}
