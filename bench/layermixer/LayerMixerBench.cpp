// Megapixels per second of the compositor's two drawing operations on
// full-screen buffers, beside pixman's OVER operator on a8r8g8b8 images of
// the same size, measured in the same run.
//
// Sources hold random colours with random alpha, so that neither side can
// take a shortcut for fully opaque or fully transparent runs.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "modules/layermixer/LayerMixer.h"
#include "modules/layermixer/SpanKernels.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class BenchBuffer : public CQVXImageBuffer {
public:
    BenchBuffer(int width, int height, int bpp) { Allocate(width, height, bpp); }
    bool Allocate(int width, int height, int bpp) override {
        width_ = width;
        height_ = height;
        bpp_ = bpp;
        pixels_.resize(size_t(width) * size_t(height) * size_t(bpp));
        return true;
    }
    bool LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) override {
        *ppBuffer = pixels_.data();
        *pWidth = width_;
        *pHeight = height_;
        return true;
    }
    void UnlockBuffer() override {}
    bool IsLocked() override { return false; }
    int GetBytePerPixel() override { return bpp_; }
    std::vector<unsigned char>& pixels() { return pixels_; }

private:
    int width_ = 0, height_ = 0, bpp_ = 0;
    std::vector<unsigned char> pixels_;
};

void randomise(std::vector<unsigned char>& bytes, std::mt19937& rng) {
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
}

void makeOpaque(std::vector<unsigned char>& bytes, int bpp) {
    for (size_t p = 0; p < bytes.size(); p += size_t(bpp)) {
        bytes[p + size_t(bpp) - 1] = 0xFF;
        if (bpp == 8) bytes[p + 6] = 0xFF;
    }
}

// Seconds per call of `ours` and of `peer`, timed in alternating batches so
// that both see the same machine; the best batch of each counts, since other
// work on the machine only ever adds time.
struct Timing {
    double ours;
    double peer;
};

Timing secondsPerCall(const std::function<void()>& ours, const std::function<void()>& peer) {
    using Clock = std::chrono::steady_clock;
    auto batchSize = [](const std::function<void()>& call) {
        call();  // warm the caches and the page tables
        int batch = 1;
        for (;;) {
            auto start = Clock::now();
            for (int i = 0; i < batch; ++i) call();
            if (std::chrono::duration<double>(Clock::now() - start).count() > 0.02) return batch;
            batch *= 2;
        }
    };
    auto time = [](const std::function<void()>& call, int batch) {
        auto start = Clock::now();
        for (int i = 0; i < batch; ++i) call();
        return std::chrono::duration<double>(Clock::now() - start).count() / batch;
    };
    const int oursBatch = batchSize(ours), peerBatch = batchSize(peer);
    Timing best{1e30, 1e30};
    for (int round = 0; round < 15; ++round) {
        best.ours = std::min(best.ours, time(ours, oursBatch));
        best.peer = std::min(best.peer, time(peer, peerBatch));
    }
    return best;
}

struct Row {
    const char* what;
    double megapixelsPerSecond;
    double peerMegapixelsPerSecond;
    const char* peer;
};

void print(const Row& row) {
    std::printf("%-52s %9.1f Mpx/s   %-34s %9.1f Mpx/s   ratio %.2fx\n", row.what, row.megapixelsPerSecond, row.peer,
                row.peerMegapixelsPerSecond, row.megapixelsPerSecond / row.peerMegapixelsPerSecond);
}

}  // namespace

int main() {
    Py_InitializeEx(0);  // CompositeWithSetting reads its region and gives up the interpreter lock
    std::mt19937 rng(1);
    const double pixels = double(kWidth) * kHeight;

    // pixman: OVER of a random a8r8g8b8 source onto an opaque destination,
    // without a mask for opacity 1 and through a solid 50% mask for 0.5.
    std::vector<uint32_t> pmSrc(size_t(kWidth) * kHeight), pmDst(pmSrc.size());
    for (auto& p : pmSrc) p = rng();
    for (auto& p : pmDst) p = rng() | 0xFF000000u;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pmSrc.data(), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pmDst.data(), kWidth * 4);
    pixman_color_t half{0, 0, 0, 0x8000};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);

    std::printf("compositor kernels: %s; pixman %s\n", layermixer::bestKernels().name, pixman_version_string());
    std::printf("destination %dx%d; at orientation 6 the source is %dx%d so that it covers the display\n\n", kWidth,
                kHeight, kHeight, kWidth);

    LayerMixer mixer;
    for (int bpp : {4, 8}) {
        for (int orientation : {1, 6}) {
            for (float alpha : {1.0f, 0.5f}) {
                BenchBuffer target(kWidth, kHeight, bpp);
                BenchBuffer layer(orientation >= 5 ? kHeight : kWidth, orientation >= 5 ? kWidth : kHeight, bpp);
                randomise(target.pixels(), rng);
                makeOpaque(target.pixels(), bpp);
                randomise(layer.pixels(), rng);
                const bool full = alpha == 1.0f;
                const Timing t = secondsPerCall(
                    [&] { mixer.CompositeWithBuffer(&target, &layer, 0, 0, 0, alpha, orientation); },
                    [&] {
                        pixman_image_composite32(PIXMAN_OP_OVER, src, full ? nullptr : mask, dst, 0, 0, 0, 0, 0, 0,
                                                 kWidth, kHeight);
                    });
                char what[96];
                std::snprintf(what, sizeof what, "CompositeWithBuffer %d-byte, orientation %d, opacity %.1f", bpp,
                              orientation, double(alpha));
                print({what, pixels / t.ours / 1e6, pixels / t.peer / 1e6,
                       full ? "pixman OVER a8r8g8b8" : "pixman OVER a8r8g8b8, 50% mask"});
            }
        }
    }

    // A shadowed frame over the whole buffer: eight rectangles, against
    // pixman filling the same eight with OVER.
    const int offset = 40, thickness = 24, shadow = 10;
    const int edgePixels = 2 * (kWidth - 2 * offset) * thickness + 2 * thickness * (kHeight - 2 * (offset + thickness));
    pixman_color_t frameColour{0x8000, 0x6000, 0x4000, 0xC000};  // premultiplied
    pixman_color_t shadowColour{0, 0, 0, 0x6000};
    pixman_rectangle16_t edges[4] = {
        {offset, offset, kWidth - 2 * offset, thickness},
        {offset, kHeight - offset - thickness, kWidth - 2 * offset, thickness},
        {offset, offset + thickness, thickness, kHeight - 2 * (offset + thickness)},
        {kWidth - offset - thickness, offset + thickness, thickness, kHeight - 2 * (offset + thickness)},
    };
    pixman_rectangle16_t shadows[4];
    for (int k = 0; k < 4; ++k) {
        shadows[k] = edges[k];
        shadows[k].x += shadow;
        shadows[k].y += shadow;
    }
    PyObject* region = Py_BuildValue("(iiiif)", 0, 0, 0, 0, 0.0);
    for (int bpp : {4, 8}) {
        BenchBuffer target(kWidth, kHeight, bpp);
        randomise(target.pixels(), rng);
        makeOpaque(target.pixels(), bpp);
        const Timing t = secondsPerCall(
            [&] {
                mixer.CompositeWithSetting(&target, region, offset, thickness, 0xC0806040ul, 0.75f, shadow, 1, 0, 0);
            },
            [&] {
                pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &shadowColour, 4, shadows);
                pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &frameColour, 4, edges);
            });
        char what[96];
        std::snprintf(what, sizeof what, "CompositeWithSetting frame+shadow %d-byte", bpp);
        print({what, 2.0 * edgePixels / t.ours / 1e6, 2.0 * edgePixels / t.peer / 1e6, "pixman fill_rectangles OVER"});
    }
    Py_DECREF(region);

    pixman_image_unref(mask);
    pixman_image_unref(dst);
    pixman_image_unref(src);
    Py_FinalizeEx();
    return 0;
}
