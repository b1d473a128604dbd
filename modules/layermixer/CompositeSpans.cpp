#include "modules/layermixer/CompositeSpans.h"

#include <cassert>
#include <cstddef>

#include "modules/layermixer/Orientation.h"
#include "modules/layermixer/PixelMath.h"

namespace layermixer {
namespace {

bool handledFormat(int bpp) { return bpp == 4 || bpp == 8; }

bool hasPixels(const PixelMemory& m) { return m.data != nullptr && m.width > 0 && m.height > 0; }

bool overlaps(const PixelMemory& a, const PixelMemory& b) {
    auto begin = [](const PixelMemory& m) { return reinterpret_cast<uintptr_t>(m.data); };
    auto end = [&](const PixelMemory& m) {
        return begin(m) + size_t(m.width) * size_t(m.height) * size_t(m.bytesPerPixel);
    };
    return begin(a) < end(b) && begin(b) < end(a);
}

// When source and destination share memory, what a source pixel holds
// depends on which destination pixels were written before it: keep the
// row-by-row order of the per-pixel rules.
template <int kSrc, int kDst>
void compositeInSourceOrder(const PixelMemory& dst, const PixelMemory& src, int nX, int nY, int scale,
                            int nOrientation) {
    for (int i = 0; i < src.height; ++i) {
        for (int j = 0; j < src.width; ++j) {
            int x = WrapAdd(nX, j), y = WrapAdd(nY, i);
            MapDisplayPoint(x, y, dst.width, dst.height, nOrientation);
            if (x < 0 || x >= dst.width || y < 0 || y >= dst.height) continue;
            blendConverted<kSrc, kDst>(dst.data + (int64_t(y) * dst.width + x) * kDst,
                                       src.data + (int64_t(i) * src.width + j) * kSrc, scale);
        }
    }
}

using InSourceOrder = void (*)(const PixelMemory&, const PixelMemory&, int, int, int, int);
const InSourceOrder kInSourceOrder[2][2] = {  // [destination format][source format]
    {compositeInSourceOrder<4, 4>, compositeInSourceOrder<8, 4>},
    {compositeInSourceOrder<4, 8>, compositeInSourceOrder<8, 8>},
};

}  // namespace

void CompositeBuffer(const PixelMemory& dst, const PixelMemory& src, int nX, int nY, float fAlpha,
                     int nOrientation, const SpanKernels& kernels) {
    // Any other size gives transparent colours or untouchable pixels.
    if (!handledFormat(dst.bytesPerPixel) || !handledFormat(src.bytesPerPixel)) return;
    if (!hasPixels(dst) || !hasPixels(src)) return;
    const int scale = opacityScaleFor(dst.bytesPerPixel, fAlpha);
    if (overlaps(dst, src)) {
        kInSourceOrder[FormatIndex(dst.bytesPerPixel)][FormatIndex(src.bytesPerPixel)](dst, src, nX, nY, scale,
                                                                                       nOrientation);
        return;
    }

    const OrientationMap map = OrientationMapFor(nOrientation, dst.width, dst.height);
    const Span displayX{nX, int64_t(nX) + src.width};
    const Span displayY{nY, int64_t(nY) + src.height};
    const Span columns = Clip(map.x.image(map.transposed ? displayY : displayX), dst.width);
    const Span rows = Clip(map.y.image(map.transposed ? displayX : displayY), dst.height);
    if (columns.empty() || rows.empty()) return;

    // The source pixel of the region's first destination pixel.
    const int64_t alongX = map.x.toDisplay(columns.begin);
    const int64_t alongY = map.y.toDisplay(rows.begin);
    const int64_t j0 = (map.transposed ? alongY : alongX) - nX;
    const int64_t i0 = (map.transposed ? alongX : alongY) - nY;
    const ptrdiff_t srcPixel = src.bytesPerPixel;
    const ptrdiff_t srcRow = ptrdiff_t(src.width) * srcPixel;
    const ptrdiff_t dstRow = ptrdiff_t(dst.width) * dst.bytesPerPixel;
    const uint8_t* s = src.data + i0 * srcRow + j0 * srcPixel;
    uint8_t* d = dst.data + rows.begin * dstRow + columns.begin * dst.bytesPerPixel;
    // Steps through the source per destination column and per destination row.
    const ptrdiff_t srcStepPerColumn = map.x.sign * (map.transposed ? srcRow : srcPixel);
    const ptrdiff_t srcStepPerRow = map.y.sign * (map.transposed ? srcPixel : srcRow);

    if (map.transposed) {
        // Each destination row runs down a source column: the kernel
        // transposes tiles of the source on the way.
        kernels.transposed[FormatIndex(dst.bytesPerPixel)][FormatIndex(src.bytesPerPixel)](
            d, dstRow, s, srcStepPerColumn, srcStepPerRow, size_t(columns.size()), size_t(rows.size()), scale);
        return;
    }

    // Each destination row takes a run of one source row, forwards or
    // backwards. Unless the runs follow each other up through memory, each
    // starts where the hardware prefetcher only picks it up after a few
    // misses: fetch the first lines of the next one early.
    const bool backwards = map.x.sign < 0;
    const bool rowsDescend = srcStepPerRow < 0;
    const RunKernel run = kernels.run(dst.bytesPerPixel, src.bytesPerPixel, backwards);
    constexpr int kLinesAhead = 8;
    for (int64_t y = 0; y < rows.size(); ++y, d += dstRow, s += srcStepPerRow) {
        if ((backwards || rowsDescend) && y + 1 < rows.size()) {
            const uintptr_t next = reinterpret_cast<uintptr_t>(s) + uintptr_t(srcStepPerRow);
            for (int line = 0; line < kLinesAhead; ++line)
                __builtin_prefetch(reinterpret_cast<const void*>(backwards ? next - uintptr_t(64 * line)
                                                                           : next + uintptr_t(64 * line)));
        }
        run(d, s, size_t(columns.size()), scale);
    }
}

void FillDisplayRect(const PixelMemory& dst, int left, int top, int width, int height, uint64_t colour, int scale,
                     int nOrientation, const SpanKernels& kernels) {
    if (width <= 0 || height <= 0 || !handledFormat(dst.bytesPerPixel) || !hasPixels(dst)) return;
    assert(scale >= 0 && scale <= (dst.bytesPerPixel == 8 ? 65535 : 255));

    const OrientationMap map = OrientationMapFor(nOrientation, dst.width, dst.height);
    const Span displayX{left, int64_t(left) + width};
    const Span displayY{top, int64_t(top) + height};
    const Span columns = Clip(map.x.image(map.transposed ? displayY : displayX), dst.width);
    const Span rows = Clip(map.y.image(map.transposed ? displayX : displayY), dst.height);
    if (columns.empty() || rows.empty()) return;

    const ptrdiff_t dstRow = ptrdiff_t(dst.width) * dst.bytesPerPixel;
    uint8_t* d = dst.data + rows.begin * dstRow + columns.begin * dst.bytesPerPixel;
    if (dst.bytesPerPixel == 4)
        kernels.fill4(d, dstRow, size_t(columns.size()), size_t(rows.size()), uint32_t(colour), scale);
    else
        kernels.fill8(d, dstRow, size_t(columns.size()), size_t(rows.size()), colour, scale);
}

}  // namespace layermixer
