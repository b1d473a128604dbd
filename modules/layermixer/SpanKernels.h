// Blending along runs and regions of destination pixels, in one of several
// instruction sets. Every set computes the bytes of the per-pixel rules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layermixer {

// Index of a pixel format in the kernel tables: 0 for 4 bytes, 1 for 8.
inline int FormatIndex(int bytesPerPixel) { return bytesPerPixel == 8 ? 1 : 0; }

// n source pixels, converted to the destination's format, blended into n
// pixels at `dst`; `d` is the opacity scale of PixelMath.h. Forwards,
// destination pixel k takes the source pixel at src + k·(source size);
// backwards, the one at src − k·(source size).
using RunKernel = void (*)(uint8_t* dst, const uint8_t* src, size_t n, int d);

// One colour blended into `rows` runs of n pixels, `dstStride` bytes apart.
using FillKernel4 = void (*)(uint8_t* dst, ptrdiff_t dstStride, size_t n, size_t rows, uint32_t colour, int d);
using FillKernel8 = void (*)(uint8_t* dst, ptrdiff_t dstStride, size_t n, size_t rows, uint64_t colour, int d);

// Destination pixel (c, r) of a width × height region, rows `dstStride`
// bytes apart, blended with the source pixel at
// src + c·srcStepPerColumn + r·srcStepPerRow, converted to the
// destination's format. srcStepPerRow is plus or minus the source pixel
// size: each destination row runs along a source column.
using TransposedKernel = void (*)(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src,
                                  ptrdiff_t srcStepPerColumn, ptrdiff_t srcStepPerRow, size_t width,
                                  size_t height, int d);

struct SpanKernels {
    const char* name;
    RunKernel forwards[2][2];   // [destination format][source format]
    RunKernel backwards[2][2];  // [destination format][source format]
    FillKernel4 fill4;
    FillKernel8 fill8;
    TransposedKernel transposed[2][2];  // [destination format][source format]

    RunKernel run(int dstBpp, int srcBpp, bool isBackwards) const {
        return (isBackwards ? backwards : forwards)[FormatIndex(dstBpp)][FormatIndex(srcBpp)];
    }
};

const SpanKernels& ScalarKernels();
const SpanKernels& Sse2Kernels();
const SpanKernels& Avx2Kernels();
bool Avx2Supported();

// The fastest set this processor runs, chosen once.
const SpanKernels& BestKernels();

}  // namespace layermixer
