// Blending along a run of contiguous destination pixels, in one of several
// instruction sets. Every set computes the bytes of the per-pixel rules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layermixer {

struct SpanKernels {
    const char* name;
    // n colours in the destination's format, one after the other, blended
    // into n pixels at `dst`; `d` is the opacity scale of PixelMath.h.
    void (*blend4)(uint8_t* dst, const uint8_t* colours, size_t n, int d);
    void (*blend8)(uint8_t* dst, const uint8_t* colours, size_t n, int d);
    // One colour blended into n pixels at `dst`.
    void (*fill4)(uint8_t* dst, size_t n, uint32_t colour, int d);
    void (*fill8)(uint8_t* dst, size_t n, uint64_t colour, int d);
    // Destination pixel (r, c) of a width × height region, rows `dstStride`
    // bytes apart, blended with the same-format colour at
    // src + c·rowStep + r·columnStep, columnStep being ± the pixel size.
    void (*blendTransposed4)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t rowStep,
                             ptrdiff_t columnStep, size_t width, size_t height, int d);
    void (*blendTransposed8)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t rowStep,
                             ptrdiff_t columnStep, size_t width, size_t height, int d);
};

const SpanKernels& scalarKernels();
const SpanKernels& sse2Kernels();
const SpanKernels& avx2Kernels();
bool avx2Supported();

// The fastest set this processor runs, chosen once.
const SpanKernels& bestKernels();

}  // namespace layermixer
