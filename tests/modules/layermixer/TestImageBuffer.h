// An image buffer for the native tests: owns its pixels, records the
// operations called on it, and can refuse to give memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/layermixer/CQVXImageBuffer.h"

// The pixels, call log, lock count and lockable switch are public, so that a test can set and
// inspect them directly.
class TestImageBuffer : public CQVXImageBuffer {
public:
    TestImageBuffer(int width, int height, int bytesPerPixel) { Allocate(width, height, bytesPerPixel); }

    bool Allocate(int width, int height, int bytesPerPixel) override {
        width_ = width;
        height_ = height;
        bytesPerPixel_ = bytesPerPixel;
        // Refills with zeros even when the size stays the same; 4 by 2 at 3 bytes gives 24, with
        // no row padding.
        pixels.assign(size_t(width) * size_t(height) * size_t(bytesPerPixel), 0);
        return true;
    }
    bool LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) override {
        // Logged before the refusal, so a failed lock still shows in calls, while the
        // out-parameters and locks stay untouched.
        calls.push_back("LockBuffer");
        if (!lockable) return false;
        *ppBuffer = pixels.data();
        *pWidth = width_;
        *pHeight = height_;
        ++locks;
        return true;
    }
    void UnlockBuffer() override {
        calls.push_back("UnlockBuffer");
        --locks;
    }
    bool IsLocked() override { return locks > 0; }
    int GetBytePerPixel() override {
        calls.push_back("GetBytePerPixel");
        return bytesPerPixel_;
    }

    int width() const { return width_; }
    int height() const { return height_; }

    std::vector<uint8_t> pixels;
    std::vector<std::string> calls;
    bool lockable = true;
    // Back at zero when locks and unlocks balance, and below zero after an unlock too many.
    int locks = 0;

private:
    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
};
