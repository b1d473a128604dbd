#include "modules/layermixer/CompositeSpans.h"

#include <algorithm>
#include <cstddef>

#include "modules/layermixer/Orientation.h"
#include "modules/layermixer/PixelMath.h"

namespace layermixer {
namespace {

// Source pixels gathered per step where they are not already a run of
// destination-format colours (mirrored, other format).
constexpr size_t kChunk = 256;

bool handledFormat(int bpp) { return bpp == 4 || bpp == 8; }

bool hasPixels(const PixelMemory& m) { return m.data != nullptr && m.width > 0 && m.height > 0; }

bool overlaps(const PixelMemory& a, const PixelMemory& b) {
    auto begin = [](const PixelMemory& m) { return reinterpret_cast<uintptr_t>(m.data); };
    auto end = [&](const PixelMemory& m) {
        return begin(m) + size_t(m.width) * size_t(m.height) * size_t(m.bytesPerPixel);
    };
    return begin(a) < end(b) && begin(b) < end(a);
}

template <int kSrc, int kDst>
void gather(uint8_t* out, const uint8_t* src, ptrdiff_t step, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* p = src + ptrdiff_t(k) * step;
        if (kDst == 4)
            store32(out + 4 * k, uint32_t(convertColour(p, kDst, kSrc)));
        else
            store64(out + 8 * k, convertColour(p, kDst, kSrc));
    }
}

using GatherFn = void (*)(uint8_t*, const uint8_t*, ptrdiff_t, size_t);
using BlendFn = void (*)(uint8_t*, const uint8_t*, size_t, int);

class RunBlender {
public:
    RunBlender(const SpanKernels& kernels, int srcBpp, int dstBpp, float fAlpha)
        : srcBpp_(srcBpp),
          dstBpp_(dstBpp),
          scale_(dstBpp == 4 ? opacityScale4(fAlpha) : opacityScale8(fAlpha)),
          blend_(dstBpp == 4 ? kernels.blend4 : kernels.blend8),
          gather_(srcBpp == 4 ? (dstBpp == 4 ? gather<4, 4> : gather<4, 8>)
                              : (dstBpp == 4 ? gather<8, 4> : gather<8, 8>)) {}

    // n destination pixels from n source pixels `step` bytes apart.
    void run(uint8_t* dst, const uint8_t* src, ptrdiff_t step, size_t n) const {
        if (step == srcBpp_ && srcBpp_ == dstBpp_) {
            blend_(dst, src, n, scale_);
            return;
        }
        alignas(32) uint8_t colours[kChunk * 8];
        for (size_t done = 0; done < n;) {
            size_t count = std::min(kChunk, n - done);
            gather_(colours, src + ptrdiff_t(done) * step, step, count);
            blend_(dst + done * size_t(dstBpp_), colours, count, scale_);
            done += count;
        }
    }

private:
    int srcBpp_;
    int dstBpp_;
    int scale_;
    BlendFn blend_;
    GatherFn gather_;
};

// When source and destination share memory, what a source pixel holds
// depends on which destination pixels were written before it: keep the
// row-by-row order of the per-pixel rules.
void compositeInSourceOrder(const PixelMemory& dst, const PixelMemory& src, int nX, int nY, float fAlpha,
                            int nOrientation) {
    for (int i = 0; i < src.height; ++i) {
        for (int j = 0; j < src.width; ++j) {
            int x = wrapAdd(nX, j), y = wrapAdd(nY, i);
            mapDisplayPoint(x, y, dst.width, dst.height, nOrientation);
            if (x < 0 || x >= dst.width || y < 0 || y >= dst.height) continue;
            const uint8_t* s = src.data + (int64_t(i) * src.width + j) * src.bytesPerPixel;
            uint8_t* d = dst.data + (int64_t(y) * dst.width + x) * dst.bytesPerPixel;
            blendPixel(d, convertColour(s, dst.bytesPerPixel, src.bytesPerPixel), fAlpha, dst.bytesPerPixel);
        }
    }
}

}  // namespace

void compositeBuffer(const PixelMemory& dst, const PixelMemory& src, int nX, int nY, float fAlpha,
                     int nOrientation, const SpanKernels& kernels) {
    // Any other size gives transparent colours or untouchable pixels.
    if (!handledFormat(dst.bytesPerPixel) || !handledFormat(src.bytesPerPixel)) return;
    if (!hasPixels(dst) || !hasPixels(src)) return;
    if (overlaps(dst, src)) {
        compositeInSourceOrder(dst, src, nX, nY, fAlpha, nOrientation);
        return;
    }

    const OrientationMap map = orientationMap(nOrientation, dst.width, dst.height);
    const Span displayX{nX, int64_t(nX) + src.width};
    const Span displayY{nY, int64_t(nY) + src.height};
    const Span columns = clip(map.x.image(map.transposed ? displayY : displayX), dst.width);
    const Span rows = clip(map.y.image(map.transposed ? displayX : displayY), dst.height);
    if (columns.empty() || rows.empty()) return;

    if (map.transposed && src.bytesPerPixel == dst.bytesPerPixel) {
        // Destination pixel (x, y) takes source pixel (j(y), i(x)): the
        // kernel transposes tiles of the source on the way.
        const int bpp = dst.bytesPerPixel;
        const int64_t i0 = map.x.toDisplay(columns.begin) - nY;
        const int64_t j0 = map.y.toDisplay(rows.begin) - nX;
        uint8_t* d = dst.data + (rows.begin * dst.width + columns.begin) * bpp;
        const uint8_t* s = src.data + (i0 * src.width + j0) * bpp;
        const ptrdiff_t rowStep = map.x.sign * ptrdiff_t(src.width) * bpp;
        const ptrdiff_t columnStep = map.y.sign * bpp;
        const int scale = bpp == 4 ? opacityScale4(fAlpha) : opacityScale8(fAlpha);
        (bpp == 4 ? kernels.blendTransposed4 : kernels.blendTransposed8)(
            d, ptrdiff_t(dst.width) * bpp, s, rowStep, columnStep, size_t(columns.size()), size_t(rows.size()), scale);
        return;
    }

    // Each destination row takes a run of one source row, forwards or
    // backwards, or (axes exchanged, formats differing) of one source column.
    const RunBlender blender(kernels, src.bytesPerPixel, dst.bytesPerPixel, fAlpha);
    const ptrdiff_t srcPixel = src.bytesPerPixel;
    const ptrdiff_t step = map.x.sign * (map.transposed ? ptrdiff_t(src.width) * srcPixel : srcPixel);
    const int64_t alongX = map.x.toDisplay(columns.begin);
    for (int64_t y = rows.begin; y < rows.end; ++y) {
        const int64_t alongY = map.y.toDisplay(y);
        const int64_t j = (map.transposed ? alongY : alongX) - nX;
        const int64_t i = (map.transposed ? alongX : alongY) - nY;
        const uint8_t* s = src.data + (i * src.width + j) * srcPixel;
        uint8_t* d = dst.data + (y * dst.width + columns.begin) * dst.bytesPerPixel;
        blender.run(d, s, step, size_t(columns.size()));
    }
}

void fillDisplayRect(const PixelMemory& dst, int left, int top, int width, int height, uint64_t colour,
                     float fAlpha, int nOrientation, const SpanKernels& kernels) {
    if (width <= 0 || height <= 0 || !handledFormat(dst.bytesPerPixel) || !hasPixels(dst)) return;

    const OrientationMap map = orientationMap(nOrientation, dst.width, dst.height);
    const Span displayX{left, int64_t(left) + width};
    const Span displayY{top, int64_t(top) + height};
    const Span columns = clip(map.x.image(map.transposed ? displayY : displayX), dst.width);
    const Span rows = clip(map.y.image(map.transposed ? displayX : displayY), dst.height);
    if (columns.empty() || rows.empty()) return;

    const size_t count = size_t(columns.size());
    for (int64_t y = rows.begin; y < rows.end; ++y) {
        uint8_t* d = dst.data + (y * dst.width + columns.begin) * dst.bytesPerPixel;
        if (dst.bytesPerPixel == 4)
            kernels.fill4(d, count, uint32_t(colour), opacityScale4(fAlpha));
        else
            kernels.fill8(d, count, colour, opacityScale8(fAlpha));
    }
}

}  // namespace layermixer
