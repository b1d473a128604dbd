/*
 * Holds pixel memory that native code reaches through LockBuffer and scripts through Read and
 * Write, which copy whole buffers as Python bytes. Allocate sets the memory and its dimensions
 * together, and size_ is the byte count that locking, reading and writing go by. The lock is a
 * counter and does not hold back Read or Write. FrameData, WideText and NarrowText keep their own
 * copy of a Python object's contents, so their pointers do not depend on that object staying
 * alive.
 */
#include "standins/imagekit/ImageKit.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace {

// width × height × bytesPerPixel, when no factor is negative and the product
// fits a Python bytes object (Read hands the pixels out as one).
bool byteCount(int width, int height, int bytesPerPixel, size_t& bytes) {
    // Must come before the casts: a negative int turned into size_t would become a huge positive
    // number.
    if (width < 0 || height < 0 || bytesPerPixel < 0) return false;
    size_t rows = 0;
    return !__builtin_mul_overflow(size_t(width), size_t(height), &rows) &&
           !__builtin_mul_overflow(rows, size_t(bytesPerPixel), &bytes) && bytes <= size_t(PY_SSIZE_T_MAX);
}

}  // namespace

ImageBuffer::ImageBuffer(int width, int height, int bytesPerPixel) {
    if (width < 0 || height < 0 || bytesPerPixel < 0) return;
    size_t bytes = 0;
    // Negative sizes have already returned, so false here can only mean too many bytes.
    if (!byteCount(width, height, bytesPerPixel, bytes)) {
        char message[160];
        std::snprintf(message, sizeof message, "an image buffer of %d x %d pixels of %d bytes is too large",
                      width, height, bytesPerPixel);
        throw std::length_error(message);
    }
    if (!Allocate(width, height, bytesPerPixel)) throw std::bad_alloc();
}

// On failure the buffer stays as it was.
bool ImageBuffer::Allocate(int width, int height, int bytesPerPixel) {
    size_t bytes = 0;
    if (!byteCount(width, height, bytesPerPixel, bytes)) return false;
    unsigned char* memory = nullptr;
    // Zero bytes is a success without memory: pixels_ becomes null and LockBuffer will refuse.
    if (bytes > 0 && (memory = static_cast<unsigned char*>(std::calloc(bytes, 1))) == nullptr) return false;
    // Nothing is changed before this point. The old pixels are freed here, so pointers from an
    // earlier LockBuffer end with them.
    pixels_.reset(memory);
    size_ = bytes;
    width_ = width;
    height_ = height;
    bytesPerPixel_ = bytesPerPixel;
    return true;
}

void ImageBuffer::record(const char* call) {
    // Only the pointer is kept, so call must outlive the buffer; the callers here pass string
    // literals.
    calls_.push_back(call);
    if (calls_.size() > size_t(CALLS_KEPT)) calls_.pop_front();
}

bool ImageBuffer::LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) {
    record("LockBuffer");
    // A refused lock is still recorded, but leaves the outputs and the lock count untouched.
    if (!lockable_ || size_ == 0) return false;
    *ppBuffer = pixels_.get();
    *pWidth = width_;
    *pHeight = height_;
    ++locks_;
    return true;
}

void ImageBuffer::UnlockBuffer() {
    record("UnlockBuffer");
    // A surplus unlock is ignored, so the count stays at zero or above.
    if (locks_ > 0) --locks_;
}

bool ImageBuffer::IsLocked() { return locks_ > 0; }

int ImageBuffer::GetBytePerPixel() {
    record("GetBytePerPixel");
    return bytesPerPixel_;
}

int ImageBuffer::Width() { return width_; }
int ImageBuffer::Height() { return height_; }

PyObject* ImageBuffer::Read() {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pixels_.get()), Py_ssize_t(size_));
}

PyObject* ImageBuffer::Write(PyObject* data) {
    char* bytes = nullptr;
    Py_ssize_t length = 0;
    // Anything but bytes sets a Python exception here; passing a length lets zero bytes through.
    if (PyBytes_AsStringAndSize(data, &bytes, &length) < 0) return nullptr;
    if (size_t(length) != size_) {
        PyErr_Format(PyExc_ValueError, "expected %zu bytes, got %zd", size_, length);
        return nullptr;
    }
    std::copy(bytes, bytes + length, pixels_.get());
    Py_RETURN_NONE;
}

void ImageBuffer::SetLockable(bool lockable) { lockable_ = lockable; }

PyObject* ImageBuffer::Calls() {
    PyObject* list = PyList_New(0);
    for (const char* name : calls_) {
        PyObject* item = PyUnicode_FromString(name);
        PyList_Append(list, item);
        // PyList_Append took its own reference, so ours is given up.
        Py_DECREF(item);
    }
    return list;
}

void ImageBuffer::ClearCalls() { calls_.clear(); }

FrameData::FrameData(PyObject* data) {
    // Any other type leaves the data empty and raises no error.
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
        // The failed conversion leaves the text empty, and its exception must not stay pending.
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
