// The span kernels written once over a vector type; SpanKernelsSse2.cpp and
// SpanKernelsAvx2.cpp instantiate them for 128- and 256-bit vectors. Internal
// linkage throughout, since each file is built for its own instruction set.
//
// The blend works on 16-bit lanes. For 4-byte pixels c·a + p·(255 − a) is at
// most 255², so it fits a lane. For 8-byte pixels the 32-bit sum is put
// together from the low and high halves of the two products. Colours whose
// axes are exchanged against the destination's are transposed in registers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "modules/layermixer/PixelMath.h"

namespace layermixer {
namespace {

// Pixels to handle one by one before `dst` is aligned to a whole vector, so
// that no vector access of the destination straddles two cache lines. Short
// runs (the edges of frames) lose more to the single pixels than they gain.
template <class V, int kBpp>
size_t leadingPixels(const uint8_t* dst, size_t n) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(dst);
    if (n < 256 / kBpp || address % kBpp != 0) return 0;
    return std::min(n, size_t((0 - address) % V::kBytes) / kBpp);
}

template <class V>
struct Blend4 {
    using T = typename V::T;
    static constexpr size_t kPixels = V::kBytes / 4;

    // kFull: opacity 1, the colour alpha is used as it is. Channels 0 and 2
    // are worked on in the low bytes of 16-bit lanes, channels 1 and 3 in
    // the high bytes, so that no byte has to be moved across lanes.
    template <bool kFull>
    static T blend(T s, T p, T opacity) {
        const T lowBytes = V::set1_16(0x00FF);
        const T alphaBytes = V::set1_32(0xFF000000u);
        const T v255 = V::set1_16(255);

        T a = V::srli32_24(s);
        a = V::or_(a, V::slli32_16(a));  // the colour alpha in both lanes of each pixel
        if (!kFull) a = V::srli16_8(V::mullo16(a, opacity));
        const T inverse = V::sub16(v255, a);
        T even = V::and_(s, lowBytes), odd = V::srli16_8(s);
        const T pEven = V::and_(p, lowBytes), pOdd = V::srli16_8(p);
        even = V::srli16_8(V::add16(V::mullo16(even, a), V::mullo16(pEven, inverse)));
        odd = V::srli16_8(V::add16(V::mullo16(odd, a), V::mullo16(pOdd, inverse)));
        T r = V::or_(even, V::slli16_8(odd));
        // Alpha: the effective alpha, or 255 where the pixel was opaque.
        const T alpha = V::or_(V::slli32_24(a), V::cmpeq8(p, V::ones()));
        r = V::select(alphaBytes, alpha, r);
        // A colour of alpha 0 leaves its pixel as it was.
        const T untouched = V::cmpeq32(V::and_(s, alphaBytes), V::zero());
        return V::select(untouched, p, r);
    }

    template <bool kFull>
    static void blendRun(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
        const T opacity = V::set1_16(d);
        size_t i = leadingPixels<V, 4>(dst, n);
        for (size_t k = 0; k < i; ++k) blendPixel4(dst + 4 * k, load32(colours + 4 * k), d);
        for (; i + kPixels <= n; i += kPixels) {
            T r = blend<kFull>(V::load(colours + 4 * i), V::load(dst + 4 * i), opacity);
            V::store(dst + 4 * i, r);
        }
        for (; i < n; ++i) blendPixel4(dst + 4 * i, load32(colours + 4 * i), d);
    }

    template <bool kFull>
    static void fillRun(uint8_t* dst, size_t n, uint32_t colour, int d) {
        const T opacity = V::set1_16(d);
        const T s = V::set1_32(colour);
        size_t i = leadingPixels<V, 4>(dst, n);
        for (size_t k = 0; k < i; ++k) blendPixel4(dst + 4 * k, colour, d);
        for (; i + kPixels <= n; i += kPixels) V::store(dst + 4 * i, blend<kFull>(s, V::load(dst + 4 * i), opacity));
        for (; i < n; ++i) blendPixel4(dst + 4 * i, colour, d);
    }

    static void blendSpan(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
        if (d == 255)
            blendRun<true>(dst, colours, n, d);
        else
            blendRun<false>(dst, colours, n, d);
    }
    static void fillSpan(uint8_t* dst, size_t n, uint32_t colour, int d) {
        if ((colour >> 24) == 0) return;
        if (d == 255)
            fillRun<true>(dst, n, colour, d);
        else
            fillRun<false>(dst, n, colour, d);
    }
};

template <class V>
struct Blend8 {
    using T = typename V::T;
    static constexpr size_t kPixels = V::kBytes / 8;

    // (x·a + y·b) >> 16 for 16-bit lanes whose true sum fits 32 bits.
    static T mulAddHigh(T x, T a, T y, T b) {
        T lo1 = V::mullo16(x, a), lo2 = V::mullo16(y, b);
        T hi = V::add16(V::mulhi16u(x, a), V::mulhi16u(y, b));
        // Carry out of the low halves: the saturating sum differs from the
        // wrapping one exactly when they overflow.
        T noCarry = V::cmpeq16(V::adds16u(lo1, lo2), V::add16(lo1, lo2));
        return V::add16(hi, V::add16(V::set1_16(1), noCarry));
    }

    template <bool kFull>
    static T blend(T s, T p, T opacity) {
        const T alphaLanes = V::set1_64(0xFFFF000000000000ull);
        T a = V::broadcastLane3(s);
        T untouched = V::cmpeq16(a, V::zero());
        if (!kFull) a = V::mulhi16u(a, opacity);
        T r = mulAddHigh(s, a, p, V::xor_(a, V::ones()));
        T alpha = V::or_(a, V::cmpeq16(p, V::ones()));
        r = V::select(alphaLanes, alpha, r);
        return V::select(untouched, p, r);
    }

    template <bool kFull>
    static void blendRun(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
        const T opacity = V::set1_16(d);
        size_t i = leadingPixels<V, 8>(dst, n);
        for (size_t k = 0; k < i; ++k) blendPixel8(dst + 8 * k, load64(colours + 8 * k), d);
        for (; i + kPixels <= n; i += kPixels) {
            T r = blend<kFull>(V::load(colours + 8 * i), V::load(dst + 8 * i), opacity);
            V::store(dst + 8 * i, r);
        }
        for (; i < n; ++i) blendPixel8(dst + 8 * i, load64(colours + 8 * i), d);
    }

    template <bool kFull>
    static void fillRun(uint8_t* dst, size_t n, uint64_t colour, int d) {
        const T opacity = V::set1_16(d);
        const T s = V::set1_64(colour);
        size_t i = leadingPixels<V, 8>(dst, n);
        for (size_t k = 0; k < i; ++k) blendPixel8(dst + 8 * k, colour, d);
        for (; i + kPixels <= n; i += kPixels) V::store(dst + 8 * i, blend<kFull>(s, V::load(dst + 8 * i), opacity));
        for (; i < n; ++i) blendPixel8(dst + 8 * i, colour, d);
    }

    static void blendSpan(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
        if (d == 65535)
            blendRun<true>(dst, colours, n, d);
        else
            blendRun<false>(dst, colours, n, d);
    }
    static void fillSpan(uint8_t* dst, size_t n, uint64_t colour, int d) {
        if ((colour >> 48) == 0) return;
        if (d == 65535)
            fillRun<true>(dst, n, colour, d);
        else
            fillRun<false>(dst, n, colour, d);
    }
};

// Destination pixel (r, c) of a width × height region, rows `dstStride` bytes
// apart, takes the colour at src + c·rowStep + r·columnStep, where
// columnStep is plus or minus the pixel size: each destination row runs
// down a source column.
//
// The region goes by tiles small enough that their source and destination
// rows stay in the first-level cache and its address translations, and each
// tile by square blocks of one vector per row: loaded from the source rows,
// transposed in registers and blended. A block's source pixels run
// backwards in memory when columnStep is negative, which turns the order of
// its transposed rows around. While a tile is drawn, the same block of the
// next tile is fetched.
template <class V, int kBpp>
struct Transposed {
    using T = typename V::T;
    using Kernel = typename std::conditional<kBpp == 4, Blend4<V>, Blend8<V>>::type;
    static constexpr size_t kPixels = V::kBytes / kBpp;
    static constexpr size_t kTile = 256 / kBpp;  // four cache lines of pixels

    static void blendPixel(uint8_t* p, const uint8_t* colour, int d) {
        if (kBpp == 4)
            blendPixel4(p, load32(colour), d);
        else
            blendPixel8(p, load64(colour), d);
    }

    // Into the second-level cache: the first is busy with the current tile.
    static void prefetch(uintptr_t address) { __builtin_prefetch(reinterpret_cast<const void*>(address), 0, 2); }

    struct Region {
        uint8_t* dst;
        ptrdiff_t dstStride;
        const uint8_t* src;
        ptrdiff_t rowStep;
        ptrdiff_t columnStep;
    };

    static void pixelByPixel(const Region& g, size_t r0, size_t r1, size_t c0, size_t c1, int d) {
        for (size_t r = r0; r < r1; ++r)
            for (size_t c = c0; c < c1; ++c)
                blendPixel(g.dst + ptrdiff_t(r) * g.dstStride + ptrdiff_t(c * kBpp),
                           g.src + ptrdiff_t(c) * g.rowStep + ptrdiff_t(r) * g.columnStep, d);
    }

    // Rows [r0, r1) and columns [c0, c1) of the region; `next` is the column
    // offset of the tile to fetch ahead, 0 for none.
    template <bool kFull, bool kBackwards>
    static void tile(const Region& g, size_t r0, size_t r1, size_t c0, size_t c1, size_t next, T opacity, int d) {
        size_t r = r0;
        for (; r + kPixels <= r1; r += kPixels) {
            // Byte offset, within a source row, of the block's lowest pixel.
            const ptrdiff_t lowest = ptrdiff_t(kBackwards ? r + kPixels - 1 : r) * g.columnStep;
            size_t c = c0;
            for (; c + kPixels <= c1; c += kPixels) {
                T v[kPixels];
                const uint8_t* row = g.src + ptrdiff_t(c) * g.rowStep + lowest;
#pragma GCC unroll 8
                for (size_t m = 0; m < kPixels; ++m) {
                    v[m] = V::load(row + ptrdiff_t(m) * g.rowStep);
                    if (next)
                        prefetch(reinterpret_cast<uintptr_t>(row) + uintptr_t(ptrdiff_t(next + m) * g.rowStep));
                }
                V::template transpose<kBpp>(v);
                uint8_t* block = g.dst + ptrdiff_t(r) * g.dstStride + ptrdiff_t(c * kBpp);
#pragma GCC unroll 8
                for (size_t k = 0; k < kPixels; ++k) {
                    uint8_t* p = block + ptrdiff_t(kBackwards ? kPixels - 1 - k : k) * g.dstStride;
                    if (next) prefetch(reinterpret_cast<uintptr_t>(p) + next * kBpp);
                    V::store(p, Kernel::template blend<kFull>(v[k], V::load(p), opacity));
                }
            }
            pixelByPixel(g, r, r + kPixels, c, c1, d);
        }
        pixelByPixel(g, r, r1, c0, c1, d);
    }

    template <bool kFull, bool kBackwards>
    static void run(const Region& g, size_t width, size_t height, int d) {
        const T opacity = V::set1_16(d);
        for (size_t r0 = 0; r0 < height; r0 += kTile) {
            const size_t r1 = std::min(r0 + kTile, height);
            for (size_t c0 = 0; c0 < width; c0 += kTile) {
                const size_t c1 = std::min(c0 + kTile, width);
                tile<kFull, kBackwards>(g, r0, r1, c0, c1, c1 + kTile <= width ? kTile : 0, opacity, d);
            }
        }
    }

    static void blendRegion(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t rowStep,
                            ptrdiff_t columnStep, size_t width, size_t height, int d) {
        const Region g{dst, dstStride, src, rowStep, columnStep};
        const bool full = d == (kBpp == 4 ? 255 : 65535);
        if (columnStep < 0)
            full ? run<true, true>(g, width, height, d) : run<false, true>(g, width, height, d);
        else
            full ? run<true, false>(g, width, height, d) : run<false, false>(g, width, height, d);
    }
};

}  // namespace
}  // namespace layermixer
