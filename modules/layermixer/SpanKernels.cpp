/*
 * Blends runs, fills and transposed regions one pixel at a time with the shared pixel arithmetic,
 * and picks the kernel set for the processor. Callers reach the loops through the function tables,
 * and clip beforehand, because no loop here tests bounds.
 */
#include "modules/layermixer/SpanKernels.h"

#include <cassert>

#include "modules/layermixer/PixelMath.h"

namespace layermixer {
namespace {

// Backwards, src is the highest address read: with 4-byte sources, pixel 3 comes from src − 12.
// The offset is made signed before it is negated.
template <int kSrc, int kDst, bool kBackwards>
void scalarRun(uint8_t* dst, const uint8_t* src, size_t n, int d) {
    for (size_t k = 0; k < n; ++k)
        blendConverted<kSrc, kDst>(dst + kDst * k, src + (kBackwards ? -1 : 1) * ptrdiff_t(kSrc * k), d);
}

void scalarFill4(uint8_t* dst, ptrdiff_t dstStride, size_t n, size_t rows, uint32_t colour, int d) {
    for (size_t r = 0; r < rows; ++r, dst += dstStride)
        for (size_t k = 0; k < n; ++k) blendPixel4(dst + 4 * k, colour, d);
}
void scalarFill8(uint8_t* dst, ptrdiff_t dstStride, size_t n, size_t rows, uint64_t colour, int d) {
    for (size_t r = 0; r < rows; ++r, dst += dstStride)
        for (size_t k = 0; k < n; ++k) blendPixel8(dst + 8 * k, colour, d);
}

template <int kSrc, int kDst>
void scalarTransposed(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStepPerColumn,
                      ptrdiff_t srcStepPerRow, size_t width, size_t height, int d) {
    // Only the step per row is one pixel; the step per column is a whole source row, up or down.
    assert(srcStepPerRow == kSrc || srcStepPerRow == -kSrc);
    for (size_t r = 0; r < height; ++r)
        for (size_t c = 0; c < width; ++c)
            blendConverted<kSrc, kDst>(dst + ptrdiff_t(r) * dstStride + ptrdiff_t(c * kDst),
                                       src + ptrdiff_t(c) * srcStepPerColumn + ptrdiff_t(r) * srcStepPerRow, d);
}

}  // namespace

const SpanKernels& ScalarKernels() {
    // Template arguments name the source first, but the tables are indexed by destination first:
    // forwards[0][1] is scalarRun<8, 4>.
    static const SpanKernels kernels{
        "scalar",
        {{scalarRun<4, 4, false>, scalarRun<8, 4, false>}, {scalarRun<4, 8, false>, scalarRun<8, 8, false>}},
        {{scalarRun<4, 4, true>, scalarRun<8, 4, true>}, {scalarRun<4, 8, true>, scalarRun<8, 8, true>}},
        scalarFill4,
        scalarFill8,
        {{scalarTransposed<4, 4>, scalarTransposed<8, 4>}, {scalarTransposed<4, 8>, scalarTransposed<8, 8>}},
    };
    return kernels;
}

bool Avx2Supported() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const SpanKernels& BestKernels() {
    // The processor is queried on the first call only; later calls return the same set.
    static const SpanKernels& best = Avx2Supported() ? Avx2Kernels() : Sse2Kernels();
    return best;
}

}  // namespace layermixer
