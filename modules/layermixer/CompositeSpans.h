// The compositor's pixel loops: clip once per call, then blend whole runs of
// destination pixels. The result is byte for byte that of mapping,
// bounds-testing and blending every point on its own.
#pragma once

#include <cstdint>

#include "modules/layermixer/SpanKernels.h"

namespace layermixer {

// Locked pixel memory: rows of `width` pixels following each other.
struct PixelMemory {
    uint8_t* data;
    int width;
    int height;
    int bytesPerPixel;
};

// Source pixel (j, i) lands on the display point (nX + j, nY + i) of the
// destination, which `nOrientation` maps to buffer coordinates.
void CompositeBuffer(const PixelMemory& dst, const PixelMemory& src, int nX, int nY, float fAlpha,
                     int nOrientation, const SpanKernels& kernels);

// One colour over the display rectangle (left, top, width, height), clipped
// to the buffer; `scale` is the opacity scale of the buffer's format
// (opacityScaleFor in PixelMath.h).
void FillDisplayRect(const PixelMemory& dst, int left, int top, int width, int height, uint64_t colour, int scale,
                     int nOrientation, const SpanKernels& kernels);

}  // namespace layermixer
