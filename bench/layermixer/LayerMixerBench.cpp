// Speed of the compositor's two drawing operations beside pixman, measured
// in the same run, each row against the peer that does the same work:
//
// - 4-byte rows and mixed-format rows against pixman's OVER of an a8r8g8b8
//   source of the same size, unrotated; rows at orientations 5 to 8 also
//   against pixman's OVER through a 90° transform;
// - 8-byte rows against pixman's OVER on a8r8g8b8 images twice as wide,
//   which move the same number of bytes;
// - every composite row beside the memory-bound limit for its sizes: a loop
//   that only reads source and destination and writes the destination;
// - a frame with a shadow against pixman_image_fill_rectangles over the same
//   rectangles, in an a8r8g8b8 image of the same bytes.
//
// A ratio is the peer's time over ours for that work; above 1 we are faster.
// Sources hold random colours with random alpha, so that neither side can
// take a shortcut for fully opaque or fully transparent runs. Run it pinned
// to one core (taskset -c N); the best of alternating batches counts.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <immintrin.h>
#include <pixman.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modules/layermixer/LayerMixer.h"
#include "modules/layermixer/SpanKernels.h"

namespace {

bool g_hugePages = true;

// Page-aligned memory that both sides draw into; on 2 MiB pages unless
// --small-pages is given, so that neither side pays for address
// translations that the other does not.
class Pixels {
public:
    explicit Pixels(size_t bytes) : bytes_(bytes) {
        constexpr size_t kHuge = size_t(2) << 20;
        mapped_ = ((bytes + kHuge - 1) / kHuge + 1) * kHuge;
        void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        base_ = static_cast<uint8_t*>(p);
        data_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base_) + kHuge - 1) & ~(kHuge - 1));
        if (g_hugePages) madvise(data_, mapped_ - size_t(data_ - base_), MADV_HUGEPAGE);
        std::memset(data_, 0, bytes_);
    }
    ~Pixels() { munmap(base_, mapped_); }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

    void randomise(std::mt19937& rng) {
        for (size_t k = 0; k + 4 <= bytes_; k += 4) {
            const uint32_t v = rng();
            std::memcpy(data_ + k, &v, 4);
        }
    }
    // Opaque destination pixels, as a picture being drawn on usually is.
    void makeOpaque(int bpp) {
        for (size_t p = 0; p < bytes_; p += size_t(bpp)) {
            data_[p + size_t(bpp) - 1] = 0xFF;
            if (bpp == 8) data_[p + 6] = 0xFF;
        }
    }

private:
    size_t bytes_;
    size_t mapped_;
    uint8_t* base_;
    uint8_t* data_;
};

class BenchBuffer : public CQVXImageBuffer {
public:
    BenchBuffer(int width, int height, int bpp)
        : width_(width), height_(height), bpp_(bpp), pixels_(size_t(width) * size_t(height) * size_t(bpp)) {}
    bool Allocate(int, int, int) override { return false; }
    bool LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) override {
        *ppBuffer = pixels_.data();
        *pWidth = width_;
        *pHeight = height_;
        return true;
    }
    void UnlockBuffer() override {}
    bool IsLocked() override { return false; }
    int GetBytePerPixel() override { return bpp_; }
    Pixels& pixels() { return pixels_; }

private:
    int width_, height_, bpp_;
    Pixels pixels_;
};

// An a8r8g8b8 pixman image over its own pixels.
class PixmanImage {
public:
    PixmanImage(int width, int height) : pixels_(size_t(width) * size_t(height) * 4) {
        image_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, reinterpret_cast<uint32_t*>(pixels_.data()),
                                          width * 4);
    }
    ~PixmanImage() { pixman_image_unref(image_); }
    pixman_image_t* get() const { return image_; }
    Pixels& pixels() { return pixels_; }

private:
    Pixels pixels_;
    pixman_image_t* image_;
};

// The memory-bound limit: reads source and destination once and writes the
// destination, with no arithmetic to speak of. The source is as large as the
// destination, twice as large, or half as large (mixed formats).
__attribute__((target("avx2"))) void touchAvx2(uint8_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes) {
    const __m256i* d = reinterpret_cast<const __m256i*>(dst);
    const __m256i* s = reinterpret_cast<const __m256i*>(src);
    for (size_t i = 0; i < dstBytes / 32; ++i) {
        __m256i b;
        if (srcBytes == dstBytes)
            b = _mm256_load_si256(s + i);
        else if (srcBytes > dstBytes)
            b = _mm256_or_si256(_mm256_load_si256(s + 2 * i), _mm256_load_si256(s + 2 * i + 1));
        else
            b = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(src) + i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst) + i, _mm256_xor_si256(_mm256_load_si256(d + i), b));
    }
}
void touchSse2(uint8_t* dst, size_t dstBytes, const uint8_t* src, size_t srcBytes) {
    auto at = [](const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    for (size_t i = 0; i + 16 <= dstBytes; i += 16) {
        __m128i b;
        if (srcBytes == dstBytes)
            b = at(src + i);
        else if (srcBytes > dstBytes)
            b = _mm_or_si128(at(src + 2 * i), at(src + 2 * i + 16));
        else
            b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i / 2));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(at(dst + i), b));
    }
}

using Call = std::function<void()>;

// Seconds per call of each of `calls`, timed in alternating batches so that
// all see the same machine; the best batch of each counts, since other work
// on the machine only ever adds time.
std::vector<double> bestSecondsPerCall(const std::vector<Call>& calls, int rounds = 15) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](const Call& call, int batch) {
        auto start = Clock::now();
        for (int i = 0; i < batch; ++i) call();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<int> batches;
    for (const Call& call : calls) {
        call();  // warm the caches and the page tables
        int batch = 1;
        while (seconds(call, batch) < 0.02) batch *= 2;
        batches.push_back(batch);
    }
    std::vector<double> best(calls.size(), 1e30);
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < calls.size(); ++k)
            best[k] = std::min(best[k], seconds(calls[k], batches[k]) / batches[k]);
    return best;
}

struct Peer {
    std::string name;
    double pixels;  // in the peer's own images
    Call call;
};

// One printed row: ours, each peer with the ratio of its time to ours, and
// the memory-bound limit when given.
void measure(const std::string& what, double pixels, const Call& ours, const std::vector<Peer>& peers,
             const Call* limit) {
    std::vector<Call> calls{ours};
    for (const Peer& p : peers) calls.push_back(p.call);
    if (limit) calls.push_back(*limit);
    const std::vector<double> t = bestSecondsPerCall(calls);
    std::printf("%-44s %7.1f Mpx/s", what.c_str(), pixels / t[0] / 1e6);
    for (size_t k = 0; k < peers.size(); ++k)
        std::printf(" | %s %7.1f Mpx/s: %.2fx", peers[k].name.c_str(), peers[k].pixels / t[k + 1] / 1e6,
                    t[k + 1] / t[0]);
    if (limit) {
        const double l = t.back();
        std::printf(" | memory-bound limit %7.1f Mpx/s: %.2fx ours", pixels / l / 1e6, t[0] / l);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// pixman's OVER of a random source onto an opaque destination, without a
// mask for opacity 1 and through a solid mask for other opacities.
class PixmanOver {
public:
    PixmanOver(int width, int height, float alpha, std::mt19937& rng)
        : width_(width), height_(height), src_(width, height), dst_(width, height) {
        src_.pixels().randomise(rng);
        dst_.pixels().randomise(rng);
        dst_.pixels().makeOpaque(4);
        if (alpha != 1.0f) {
            pixman_color_t c{0, 0, 0, uint16_t(alpha * 65535.0f)};
            mask_ = pixman_image_create_solid_fill(&c);
        }
    }
    ~PixmanOver() {
        if (mask_) pixman_image_unref(mask_);
    }
    void operator()() const {
        pixman_image_composite32(PIXMAN_OP_OVER, src_.get(), mask_, dst_.get(), 0, 0, 0, 0, 0, 0, width_, height_);
    }
    std::string name() const {
        return "pixman OVER " + std::to_string(width_) + "x" + std::to_string(height_) + (mask_ ? " mask" : "");
    }

private:
    int width_, height_;
    PixmanImage src_, dst_;
    pixman_image_t* mask_ = nullptr;
};

// The same through a 90° turn of a source as high as the destination is
// wide, nearest pixel.
class PixmanTurnedOver {
public:
    PixmanTurnedOver(int width, int height, float alpha, std::mt19937& rng)
        : width_(width), height_(height), src_(height, width), dst_(width, height) {
        src_.pixels().randomise(rng);
        dst_.pixels().randomise(rng);
        dst_.pixels().makeOpaque(4);
        // Destination (x, y) reads source (height - y, x).
        pixman_transform_t turn;
        pixman_transform_init_identity(&turn);
        turn.matrix[0][0] = 0;
        turn.matrix[0][1] = -pixman_fixed_1;
        turn.matrix[0][2] = pixman_int_to_fixed(height);
        turn.matrix[1][0] = pixman_fixed_1;
        turn.matrix[1][1] = 0;
        turn.matrix[1][2] = 0;
        pixman_image_set_transform(src_.get(), &turn);
        pixman_image_set_filter(src_.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
        if (alpha != 1.0f) {
            pixman_color_t c{0, 0, 0, uint16_t(alpha * 65535.0f)};
            mask_ = pixman_image_create_solid_fill(&c);
        }
    }
    ~PixmanTurnedOver() {
        if (mask_) pixman_image_unref(mask_);
    }
    void operator()() const {
        pixman_image_composite32(PIXMAN_OP_OVER, src_.get(), mask_, dst_.get(), 0, 0, 0, 0, 0, 0, width_, height_);
    }

private:
    int width_, height_;
    PixmanImage src_, dst_;
    pixman_image_t* mask_ = nullptr;
};

// The memory-bound limit for a destination and a source of the given sizes.
class Limit {
public:
    Limit(size_t dstBytes, size_t srcBytes) : dst_(dstBytes), src_(srcBytes) {}
    void operator()() const {
        (layermixer::Avx2Supported() ? touchAvx2 : touchSse2)(dst_.data(), dst_.size(), src_.data(), src_.size());
    }

private:
    Pixels dst_, src_;
};

std::string label(const char* format, int width, int height, int orientation, float alpha) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %dx%d, orientation %d, opacity %.1f", format, width, height, orientation,
                  double(alpha));
    return text;
}

// CompositeWithBuffer of a layer that covers the destination's display.
void compositeRow(LayerMixer& mixer, int width, int height, int dstBpp, int srcBpp, int orientation, float alpha,
                  std::mt19937& rng) {
    const bool turned = orientation >= 5 && orientation <= 8;
    auto target = std::make_unique<BenchBuffer>(width, height, dstBpp);
    auto layer = std::make_unique<BenchBuffer>(turned ? height : width, turned ? width : height, srcBpp);
    target->pixels().randomise(rng);
    target->pixels().makeOpaque(dstBpp);
    layer->pixels().randomise(rng);
    const Call ours = [&] { mixer.CompositeWithBuffer(target.get(), layer.get(), 0, 0, 0, alpha, orientation); };

    // The 8-byte peer moves the same bytes: twice the pixels of 4 bytes.
    const int peerWidth = dstBpp == 8 && srcBpp == 8 ? 2 * width : width;
    PixmanOver over(peerWidth, height, alpha, rng);
    std::vector<Peer> peers{{over.name() + (peerWidth != width ? " (same bytes)" : ""),
                             double(peerWidth) * height, std::ref(over)}};
    std::unique_ptr<PixmanTurnedOver> turn;
    if (turned && dstBpp == 4 && srcBpp == 4) {
        turn = std::make_unique<PixmanTurnedOver>(width, height, alpha, rng);
        peers.push_back({"pixman OVER 90deg transform", double(width) * height, std::ref(*turn)});
    }
    Limit limit(size_t(width) * height * dstBpp, size_t(width) * height * srcBpp);
    const Call limitCall = std::ref(limit);
    const char* format = dstBpp == srcBpp ? (dstBpp == 4 ? "4-byte" : "8-byte")
                                          : (dstBpp == 4 ? "8-byte onto 4-byte" : "4-byte onto 8-byte");
    measure(label(format, width, height, orientation, alpha), double(width) * height, ours, peers,
            &limitCall);
}

// A frame with a shadow over the whole buffer: eight rectangles, against
// pixman filling the same eight, in an a8r8g8b8 image of the same bytes
// (twice as wide for 8-byte pixels, with every rectangle twice as wide).
void frameRow(LayerMixer& mixer, int width, int height, int bpp, std::mt19937& rng) {
    const int offset = 40, thickness = 24, shadow = 10;
    BenchBuffer target(width, height, bpp);
    target.pixels().randomise(rng);
    target.pixels().makeOpaque(bpp);
    PyObject* region = Py_BuildValue("(iiiif)", 0, 0, 0, 0, 0.0);
    const Call ours = [&] {
        mixer.CompositeWithSetting(&target, region, offset, thickness, 0xC0806040ul, 0.75f, shadow, 1, 0, 0);
    };

    const int wide = bpp / 4;  // a8r8g8b8 pixels per pixel of ours
    PixmanImage image(width * wide, height);
    image.pixels().randomise(rng);
    image.pixels().makeOpaque(4);
    pixman_color_t frameColour{0x8000, 0x6000, 0x4000, 0xC000};  // premultiplied
    pixman_color_t shadowColour{0, 0, 0, 0x6000};
    pixman_rectangle16_t edges[4] = {
        {int16_t(offset), int16_t(offset), uint16_t(width - 2 * offset), uint16_t(thickness)},
        {int16_t(offset), int16_t(height - offset - thickness), uint16_t(width - 2 * offset), uint16_t(thickness)},
        {int16_t(offset), int16_t(offset + thickness), uint16_t(thickness), uint16_t(height - 2 * (offset + thickness))},
        {int16_t(width - offset - thickness), int16_t(offset + thickness), uint16_t(thickness),
         uint16_t(height - 2 * (offset + thickness))},
    };
    pixman_rectangle16_t shadows[4];
    for (int k = 0; k < 4; ++k) {
        edges[k].x = int16_t(edges[k].x * wide);
        edges[k].width = uint16_t(edges[k].width * wide);
        shadows[k] = edges[k];
        shadows[k].x = int16_t(shadows[k].x + shadow * wide);
        shadows[k].y = int16_t(shadows[k].y + shadow);
    }
    const Call peer = [&] {
        pixman_image_fill_rectangles(PIXMAN_OP_OVER, image.get(), &shadowColour, 4, shadows);
        pixman_image_fill_rectangles(PIXMAN_OP_OVER, image.get(), &frameColour, 4, edges);
    };
    double framePixels = 0;
    for (const auto& e : edges) framePixels += double(e.width / wide) * e.height;
    char what[128], name[128];
    std::snprintf(what, sizeof what, "frame+shadow %d-byte %dx%d", bpp, width, height);
    std::snprintf(name, sizeof name, "pixman fill_rectangles OVER %dx%d%s", width * wide, height,
                  wide > 1 ? " (same bytes)" : "");
    measure(what, 2 * framePixels, ours, {{name, 2 * framePixels * wide, peer}}, nullptr);
    Py_DECREF(region);
}

}  // namespace

// Arguments: --small-pages, and the sections to run (single, mixed, large,
// frames; all when none is named).
int main(int argc, char** argv) {
    std::vector<std::string> sections;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--small-pages") == 0)
            g_hugePages = false;
        else
            sections.push_back(argv[k]);
    }
    auto runs = [&](const char* section) {
        return sections.empty() || std::find(sections.begin(), sections.end(), section) != sections.end();
    };
    Py_InitializeEx(0);  // CompositeWithSetting reads its region and gives up the interpreter lock
    std::mt19937 rng(1);
    LayerMixer mixer;
    const int W = 1920, H = 1080;

    std::printf("compositor kernels: %s; pixman %s; buffers on %s pages\n", layermixer::BestKernels().name,
                pixman_version_string(), g_hugePages ? "2 MiB (madvise)" : "ordinary");
    std::printf("ratios: peer's time over ours for the same work; memory-bound limit: its speed and ours over it\n");
    std::printf("at orientations 5 to 8 the layer is %dx%d so that it covers the %dx%d display\n\n", H, W, W, H);

    if (runs("single")) {
        for (int bpp : {4, 8})
            for (int orientation = 1; orientation <= 8; ++orientation)
                for (float alpha : {1.0f, 0.5f}) compositeRow(mixer, W, H, bpp, bpp, orientation, alpha, rng);
        std::printf("\n");
    }
    if (runs("mixed")) {
        for (int orientation : {1, 6})
            for (auto formats : {std::pair<int, int>{4, 8}, {8, 4}})
                for (float alpha : {1.0f, 0.5f})
                    compositeRow(mixer, W, H, formats.first, formats.second, orientation, alpha, rng);
        std::printf("\n");
    }
    if (runs("large")) {
        for (int bpp : {4, 8})
            for (int orientation : {1, 6})
                for (float alpha : {1.0f, 0.5f}) compositeRow(mixer, 7680, 4320, bpp, bpp, orientation, alpha, rng);
        std::printf("\n");
    }
    if (runs("frames"))
        for (int bpp : {4, 8}) frameRow(mixer, W, H, bpp, rng);

    Py_FinalizeEx();
    return 0;
}
