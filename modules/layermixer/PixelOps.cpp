// The per-pixel member operations of LayerMixer.
#include <cassert>

#include "modules/layermixer/CompositeSpans.h"
#include "modules/layermixer/LayerMixer.h"
#include "modules/layermixer/Orientation.h"
#include "modules/layermixer/PixelMath.h"

// Indexed by code minus one: code 6 reads entry 5, 270. Codes that differ only by a mirroring
// share an angle, such as 1 and 2.
extern "C" const int g_MapOrientationToAngle[8] = {0, 0, 180, 180, 90, 270, 270, 90};

unsigned long long LayerMixer::ColorConverter(unsigned char* pSrcPixel, unsigned int nDstBytePerPixel,
                                              unsigned int nSrcBytePerPixel) {
    // Only a handled pair of sizes reads the pixel.
    assert(pSrcPixel != nullptr || (nDstBytePerPixel != 4 && nDstBytePerPixel != 8) ||
           (nSrcBytePerPixel != 4 && nSrcBytePerPixel != 8));
    // A 4-byte result fills the low 32 bits. An unhandled pair gives 0, whose zero alpha makes
    // Blend leave the pixel alone.
    return layermixer::convertColour(pSrcPixel, nDstBytePerPixel, nSrcBytePerPixel);
}

void LayerMixer::Blend(unsigned char* pPixel, unsigned long long ullColor, float fAlpha, int nBytePerPixel) {
    assert(pPixel != nullptr || (nBytePerPixel != 4 && nBytePerPixel != 8));
    // With 4-byte pixels, colour alpha 128 at fAlpha 0.5 gives scale 127 and effective alpha 127 ×
    // 128 >> 8 = 63. A channel of 200 over 100 then becomes (200 × 63 + 100 × 192) >> 8 = 124.
    layermixer::blendPixel(pPixel, ullColor, fAlpha, nBytePerPixel);
}

// For code 6 in a 100 × 50 buffer, (10, 20) becomes (20, 40). Results are not bounds-tested, so
// check them before indexing pixels.
void LayerMixer::changeCoorByOrientation(int* pX, int* pY, int nBufWidth, int nBufHeight, int nOrientation) {
    // Rotating by the table's right angles only ever multiplies by 0 and ±1,
    // so the integer mapping is exact.
    layermixer::MapDisplayPoint(*pX, *pY, nBufWidth, nBufHeight, nOrientation);
}

void LayerMixer::BarBlend(unsigned char* pData, int nBarLeft, int nBarTop, int nBarWidth, int nBarHeight,
                          int nBufWidth, int nBufHeight, unsigned long long ullColor, float fAlpha, int nOrientation,
                          int nBytePerPixel) {
    if (pData == nullptr || nBarHeight <= 0 || nBarWidth <= 0) return;
    // Locks nothing: the caller must keep pData valid for nBufWidth × nBufHeight pixels throughout
    // the call.
    const layermixer::PixelMemory buffer{pData, nBufWidth, nBufHeight, nBytePerPixel};
    layermixer::FillDisplayRect(buffer, nBarLeft, nBarTop, nBarWidth, nBarHeight, ullColor,
                                layermixer::opacityScaleFor(nBytePerPixel, fAlpha), nOrientation,
                                layermixer::BestKernels());
}
