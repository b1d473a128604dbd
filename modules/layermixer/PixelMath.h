// The per-pixel arithmetic of the compositor, shared by the member
// operations and the span kernels so that every path computes the same bytes.
//
// Everything here has internal linkage: the vector kernels are built with
// other instruction sets, and an inline function with external linkage could
// then be merged with a copy that the processor cannot run.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

namespace layermixer {
namespace {

// Opacity clamped to 0..1 and scaled to the channel range, truncated. A
// NaN, which no caller passes, counts as 0.
inline int opacityScale(float fAlpha, float channelMax) {
    float a = fAlpha;
    if (a > 1.0f) a = 1.0f;
    if (!(a >= 0.0f)) a = 0.0f;
    return int(a * channelMax);
}
inline int opacityScale4(float fAlpha) { return opacityScale(fAlpha, 255.0f); }
inline int opacityScale8(float fAlpha) { return opacityScale(fAlpha, 65535.0f); }

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Each 8-bit channel moved to the high byte of a 16-bit channel.
inline uint64_t widenColour(uint32_t c) {
    uint64_t r = 0;
    for (int k = 0; k < 4; ++k) r |= uint64_t((c >> (8 * k)) & 0xFF) << (16 * k + 8);
    return r;
}
// The high byte of each 16-bit channel.
inline uint32_t narrowColour(uint64_t c) {
    uint32_t r = 0;
    for (int k = 0; k < 4; ++k) r |= uint32_t((c >> (16 * k + 8)) & 0xFF) << (8 * k);
    return r;
}

// Effective alpha of colour alpha `a` (nonzero) at opacity scale `d`.
inline uint32_t effectiveAlpha4(uint32_t a, int d) {
    assert(a != 0);
    return d == 255 ? a : (uint32_t(d) * a) >> 8;
}
inline uint32_t effectiveAlpha8(uint32_t a, int d) {
    assert(a != 0);
    return d == 65535 ? a : (uint32_t(d) * a) >> 16;
}

// Blends `colour` into the 4-byte pixel at `p`; `d` from opacityScale4.
inline void blendPixel4(uint8_t* p, uint32_t colour, int d) {
    uint32_t a = colour >> 24;
    if (a == 0) return;
    a = effectiveAlpha4(a, d);
    uint32_t old = load32(p);
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t c = (colour >> (8 * k)) & 0xFF;
        uint32_t q = (old >> (8 * k)) & 0xFF;
        out |= ((c * a + q * (255 - a)) >> 8) << (8 * k);
    }
    out |= ((old >> 24) == 255 ? 255u : a) << 24;
    store32(p, out);
}

// Blends `colour` into the 8-byte pixel at `p`; `d` from opacityScale8.
inline void blendPixel8(uint8_t* p, uint64_t colour, int d) {
    uint32_t a = uint32_t(colour >> 48);
    if (a == 0) return;
    a = effectiveAlpha8(a, d);
    uint64_t old = load64(p);
    uint64_t out = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t c = uint32_t(colour >> (16 * k)) & 0xFFFF;
        uint32_t q = uint32_t(old >> (16 * k)) & 0xFFFF;
        out |= uint64_t((c * a + q * (65535 - a)) >> 16) << (16 * k);
    }
    out |= uint64_t((old >> 48) == 65535 ? 65535u : a) << 48;
    store64(p, out);
}

// A source pixel as a colour of the destination's format; 0 (transparent)
// for a pair of sizes that is not handled, without reading the pixel.
inline uint64_t convertColour(const uint8_t* p, unsigned dstBpp, unsigned srcBpp) {
    if (dstBpp == 4 && srcBpp == 4) return load32(p);
    if (dstBpp == 8 && srcBpp == 8) return load64(p);
    if (dstBpp == 8 && srcBpp == 4) return widenColour(load32(p));
    if (dstBpp == 4 && srcBpp == 8) return narrowColour(load64(p));
    return 0;
}

// Blends the source pixel at `src`, converted, into the destination pixel at
// `dst`; `d` is the opacity scale of the destination's format.
template <int kSrc, int kDst>
inline void blendConverted(uint8_t* dst, const uint8_t* src, int d) {
    const uint64_t colour = convertColour(src, kDst, kSrc);
    if (kDst == 4)
        blendPixel4(dst, uint32_t(colour), d);
    else
        blendPixel8(dst, colour, d);
}

inline int opacityScaleFor(int bpp, float fAlpha) {
    return bpp == 8 ? opacityScale8(fAlpha) : opacityScale4(fAlpha);
}

// Blends into a pixel of either format; other sizes are left alone.
inline void blendPixel(uint8_t* p, uint64_t colour, float fAlpha, int bpp) {
    if (bpp == 4)
        blendPixel4(p, uint32_t(colour), opacityScale4(fAlpha));
    else if (bpp == 8)
        blendPixel8(p, colour, opacityScale8(fAlpha));
}

}  // namespace
}  // namespace layermixer
