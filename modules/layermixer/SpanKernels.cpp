#include "modules/layermixer/SpanKernels.h"

#include "modules/layermixer/PixelMath.h"

namespace layermixer {
namespace {

void scalarBlend4(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
    for (size_t i = 0; i < n; ++i) blendPixel4(dst + 4 * i, load32(colours + 4 * i), d);
}
void scalarBlend8(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
    for (size_t i = 0; i < n; ++i) blendPixel8(dst + 8 * i, load64(colours + 8 * i), d);
}
void scalarFill4(uint8_t* dst, size_t n, uint32_t colour, int d) {
    for (size_t i = 0; i < n; ++i) blendPixel4(dst + 4 * i, colour, d);
}
void scalarFill8(uint8_t* dst, size_t n, uint64_t colour, int d) {
    for (size_t i = 0; i < n; ++i) blendPixel8(dst + 8 * i, colour, d);
}

template <int kBpp>
void scalarBlendTransposed(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t rowStep,
                           ptrdiff_t columnStep, size_t width, size_t height, int d) {
    for (size_t r = 0; r < height; ++r)
        for (size_t c = 0; c < width; ++c) {
            uint8_t* p = dst + ptrdiff_t(r) * dstStride + ptrdiff_t(c * kBpp);
            const uint8_t* s = src + ptrdiff_t(c) * rowStep + ptrdiff_t(r) * columnStep;
            if (kBpp == 4)
                blendPixel4(p, load32(s), d);
            else
                blendPixel8(p, load64(s), d);
        }
}

}  // namespace

const SpanKernels& scalarKernels() {
    static const SpanKernels kernels{"scalar",    scalarBlend4,
                                     scalarBlend8, scalarFill4,
                                     scalarFill8,  scalarBlendTransposed<4>,
                                     scalarBlendTransposed<8>};
    return kernels;
}

bool avx2Supported() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const SpanKernels& bestKernels() {
    static const SpanKernels& best = avx2Supported() ? avx2Kernels() : sse2Kernels();
    return best;
}

}  // namespace layermixer
