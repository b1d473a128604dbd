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

}  // namespace

const SpanKernels& scalarKernels() {
    static const SpanKernels kernels{"scalar", scalarBlend4, scalarBlend8, scalarFill4, scalarFill8};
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
