/*
 * Draws one image buffer onto another, or a bar or frame into a buffer. Both drawing methods
 * follow the same path: turn away calls with nothing to draw, lock the pixels, settle geometry and
 * opacity, hand the work to CompositeBuffer or FillDisplayRect, then unlock. Clipping and
 * orientation belong to those two functions, so coordinates here stay in display terms and may lie
 * outside the buffer. Nothing is kept between calls; the lock on a buffer lasts for one call.
 */
#include "modules/layermixer/LayerMixer.h"

#include <cmath>
#include <cstdint>

#include "bridge/DebugLog.h"
#include "bridge/PyCallback.h"
#include "modules/layermixer/CompositeSpans.h"
#include "modules/layermixer/Orientation.h"
#include "modules/layermixer/PixelMath.h"

using layermixer::WrapAdd;
using layermixer::WrapMul;
using layermixer::WrapSub;

namespace {

// Opacity 0 draws nothing; a NaN counts as 0.
bool noOpacity(float fAlpha) { return fAlpha == 0.0f || std::isnan(fAlpha); }

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

}  // namespace

LayerMixer::LayerMixer() {
    d_init("LayerMixer");
    dprintf("[LayerMixer][Constructor]");
}

LayerMixer::~LayerMixer() {
    dprintf("[LayerMixer][Destructor]");
    Uninitialize();
}

// There is nothing to release, so an explicit call before the destructor's own one does no harm.
int LayerMixer::Uninitialize() {
    dprintf("[LayerMixer][Uninitialize]");
    return 0;
}

void LayerMixer::CompositeWithBuffer(CQVXImageBuffer* pDstBuffer, CQVXImageBuffer* pSrcBuffer, int nX, int nY,
                                     int /*nReserved*/, float fAlpha, int nOrientation) {
    dprintf("[LayerMixer][CompositeWithBuffer]Entering");
    if (pDstBuffer == nullptr || pSrcBuffer == nullptr || noOpacity(fAlpha)) {
        dprintf("[LayerMixer][CompositeWithBuffer]No Need to Composite");
        return;
    }

    const int dstBpp = pDstBuffer->GetBytePerPixel();
    const int srcBpp = pSrcBuffer->GetBytePerPixel();

    unsigned char* src = nullptr;
    int srcWidth = 0, srcHeight = 0;
    // The pointers start as null and the lock results are not looked at: a pointer still null
    // afterwards is what marks a buffer without pixels.
    pSrcBuffer->LockBuffer(&src, &srcWidth, &srcHeight);
    unsigned char* dst = nullptr;
    int dstWidth = 0, dstHeight = 0;
    pDstBuffer->LockBuffer(&dst, &dstWidth, &dstHeight);

    if (src == nullptr || dst == nullptr) {
        dprintf("[LayerMixer][CompositeWithBuffer]No Data to Composite");
        // One buffer may have given memory while the other did not, so only the one that did is
        // unlocked.
        if (dst != nullptr) pDstBuffer->UnlockBuffer();
        if (src != nullptr) pSrcBuffer->UnlockBuffer();
        return;
    }

    dprintf("[LayerMixer][CompositeWithBuffer]Composite Start, Src size over Dst size: %d, %d",
            WrapMul(srcWidth, srcHeight), WrapMul(dstWidth, dstHeight));
    dprintf("[LayerMixer][CompositeWithBuffer]Dst and Src Byte per Pixel: %d, %d", dstBpp, srcBpp);
    dprintf("[LayerMixer][VINTA]nOrientation %d", nOrientation);

    // Pixel sizes other than 4 and 8 are turned away inside this call, which then draws nothing;
    // the unlocking below still has to run.
    layermixer::CompositeBuffer({dst, dstWidth, dstHeight, dstBpp}, {src, srcWidth, srcHeight, srcBpp}, nX, nY,
                                fAlpha, nOrientation, layermixer::BestKernels());

    dprintf("[LayerMixer][CompositeWithBuffer]Composite End");
    pDstBuffer->UnlockBuffer();
    pSrcBuffer->UnlockBuffer();
}

void LayerMixer::CompositeWithSetting(CQVXImageBuffer* pBuffer, PyObject* pSetting, int nOffset, int nThickness,
                                      DWORD dwColor, float fAlpha, int nShadow, int nOrientation, int bBar,
                                      int bHorizontal) {
    dprintf("[LayerMixer][CompositeWithSetting]Entering");
    if (pBuffer == nullptr || nThickness == 0 || noOpacity(fAlpha)) {
        dprintf("[LayerMixer][CompositeWithSetting]No Need to Composite");
        return;
    }

    // Zeros stand for "not given": a zero width or height later becomes the buffer's own. A tuple
    // without exactly five items leaves them all at zero, because the count is checked before any
    // item is converted. The angle is only logged.
    int nLeft = 0, nTop = 0, nWidth = 0, nHeight = 0;
    float fAngle = 0.0f;
    if (pSetting != nullptr) {
        // A region that does not read keeps the items read before the bad
        // one; the drawing goes on with them, so the error is dropped.
        if (!PyArg_ParseTuple(pSetting, "iiiif", &nLeft, &nTop, &nWidth, &nHeight, &fAngle)) PyErr_Clear();
        dprintf("[LayerMixer][CompositeWithSetting] Use ROI: %d, %d, %d, %d, %f", nLeft, nTop, nWidth, nHeight,
                double(fAngle));
    }

    // The tuple must be read before this point, since parsing needs the interpreter lock. Code
    // below must not touch Python objects.
    PyAutoUnlock unlock;

    unsigned char* data = nullptr;
    int w = 0, h = 0;
    pBuffer->LockBuffer(&data, &w, &h);
    if (data == nullptr) {
        dprintf("[LayerMixer][CompositeWithSetting]No Data to Composite");
        return;
    }
    const int bpp = pBuffer->GetBytePerPixel();

    // The region's left and top are not subtracted from a size taken from the buffer. With w = 100
    // and nLeft = 10 the region runs from 10 to 110, and the fill clips what lies beyond the edge.
    const int regionWidth = nWidth != 0 ? nWidth : w;
    const int regionHeight = nHeight != 0 ? nHeight : h;
    // Codes 5 to 8 exchange the axes, so lengths along the display swap too: a 1920 × 1080 buffer
    // is 1080 across and 1920 down in display terms.
    const bool transposed = nOrientation >= 5 && nOrientation <= 8;

    // Alpha sits in the top channel, so the shadow is opaque black in both formats. Widening puts
    // each byte in the high half of its channel: 0x80FF0000 becomes 0x8000FF0000000000.
    unsigned long long colour = 0, shadowColour = 0;
    if (bpp == 4) {
        colour = dwColor;
        shadowColour = 0xFF000000ull;
    } else if (bpp == 8) {
        colour = layermixer::widenColour(uint32_t(dwColor));
        shadowColour = 0xFF00000000000000ull;
    }
    // Halved before the clamp to 1, so an fAlpha of 2 still gives a full-strength shadow. For
    // fAlpha 1 in a 4-byte buffer the scales are 255 and 127.
    const float shadowAlpha = 0.5f * fAlpha;

    // Each rectangle is what BarBlend draws; the kernels and the two opacity
    // scales are worked out once for all of them.
    const layermixer::SpanKernels& kernels = layermixer::BestKernels();
    const layermixer::PixelMemory buffer{data, w, h, bpp};
    const int scale = layermixer::opacityScaleFor(bpp, fAlpha);
    const int shadowScale = layermixer::opacityScaleFor(bpp, shadowAlpha);
    // The shift moves a rectangle along both axes. Bars pass 0 because their shadow is displaced
    // along one axis only, already worked into the rectangle.
    auto draw = [&](const Rect& r, int shift, unsigned long long c, int rectScale) {
        layermixer::FillDisplayRect(buffer, WrapAdd(r.left, shift), WrapAdd(r.top, shift), r.width, r.height, c,
                                    rectScale, nOrientation, kernels);
    };

    const int L = nLeft, T = nTop, a = nOffset, b = nThickness, s = nShadow;
    if (bBar != 0) {
        dprintf("[LayerMixer][CompositeWithSetting]Composite with Bar Start");
        if (bHorizontal != 0) {
            const int length = transposed ? regionHeight : regionWidth;
            // The shadow goes first so that the bar is blended over it. It is moved down for a
            // horizontal bar and to the right for a vertical one.
            if (s != 0) draw({L, WrapAdd(WrapAdd(T, a), s), length, b}, 0, shadowColour, shadowScale);
            draw({L, WrapAdd(T, a), length, b}, 0, colour, scale);
        } else {
            const int length = transposed ? regionWidth : regionHeight;
            if (s != 0) draw({WrapAdd(WrapAdd(L, a), s), T, b, length}, 0, shadowColour, shadowScale);
            draw({WrapAdd(L, a), T, b, length}, 0, colour, scale);
        }
        dprintf("[LayerMixer][CompositeWithSetting]Composite with Bar End");
    } else {
        const int FW = transposed ? regionHeight : regionWidth;
        const int FH = transposed ? regionWidth : regionHeight;
        // The sides fit between the top and bottom edges, so that corners are not blended twice.
        // With FW = 100, FH = 60, a = 5 and b = 3, the edges are 90 wide and the sides 44 high:
        // top rows 5 to 7, sides 8 to 51, bottom 52 to 54, counted from T. A width or height that
        // comes out zero or negative draws nothing.
        const int edgeWidth = WrapSub(FW, WrapMul(2, a));
        const int sideHeight = WrapSub(FH, WrapMul(2, WrapAdd(a, b)));
        const Rect edges[4] = {
            {WrapAdd(L, a), WrapAdd(T, a), edgeWidth, b},                                  // top
            {WrapAdd(L, a), WrapSub(WrapSub(WrapAdd(T, FH), a), b), edgeWidth, b},         // bottom
            {WrapAdd(L, a), WrapAdd(WrapAdd(T, a), b), b, sideHeight},                     // left
            {WrapSub(WrapSub(WrapAdd(L, FW), a), b), WrapAdd(WrapAdd(T, a), b), b, sideHeight},  // right
        };
        dprintf("[LayerMixer][CompositeWithSetting]Composite with Frame Start");
        // All four shadows come before the first edge; drawn in pairs, the shadow of a later edge
        // could darken an edge already in place.
        if (s != 0)
            for (const Rect& r : edges) draw(r, s, shadowColour, shadowScale);
        for (const Rect& r : edges) draw(r, 0, colour, scale);
        dprintf("[LayerMixer][CompositeWithSetting]Composite with Frame End");
    }

    pBuffer->UnlockBuffer();
}
