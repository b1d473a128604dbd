// The span kernels written once over a vector type; SpanKernelsSse2.cpp and
// SpanKernelsAvx2.cpp instantiate them for 128- and 256-bit vectors. Internal
// linkage throughout, since each file is built for its own instruction set.
//
// The blend works on 16-bit lanes. For 4-byte pixels c·a + p·(255 − a) is at
// most 255², so it fits a lane. For 8-byte pixels the 32-bit sum is put
// together from the low and high halves of the two products. Sources of the
// other format are widened or narrowed on loading, runs that go backwards
// are turned round in registers, and colours whose axes are exchanged
// against the destination's are transposed in registers.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "modules/layermixer/PixelMath.h"
#include "modules/layermixer/SpanKernels.h"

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

    // What the blend needs of the opacity scale `d`, worked out once per call.
    struct Opacity {
        T scale;      // d in every 16-bit lane
        T weightKey;  // turns the spread alpha into the weights of blendPaired
        T bias;       // added to the weighted sums of blendPaired
        explicit Opacity(int d)
            : scale(V::set1_16(d)),
              weightKey(V::set1_64(0x0000FF00FF00FF00ull | uint64_t(d) << 48)),
              bias(V::set1_64(0x7F807F807F80ull | uint64_t(128 * d + (d == 255 ? 255 : 0)) << 48)) {}
    };

    // kWidened as for Blend8; a 4-byte colour is never a widened one.
    template <bool kFull, bool kWidened = false>
    static T blend(T s, T p, const Opacity& o) {
        static_assert(!kWidened, "a 4-byte colour is never a widened one");
        if constexpr (V::kPairedByteMultiply)
            return blendPaired<kFull>(s, p, o);
        else
            return blendInLanes<kFull>(s, p, o.scale);
    }

    // kFull: opacity 1, the colour alpha is used as it is. Channels 0 and 2
    // are worked on in the low bytes of 16-bit lanes, channels 1 and 3 in
    // the high bytes, so that no byte has to be moved across lanes.
    // c·a + p·(255 − a) stays below 2^16, so it equals (c − p)·a + 255·p
    // in wrapping 16-bit lanes: one multiply per channel, and its high byte
    // is the result.
    template <bool kFull>
    static T blendInLanes(T s, T p, T opacity) {
        const T lowBytes = V::set1_16(0x00FF);
        const T highBytes = V::set1_16(0xFF00);
        const T alphaBytes = V::set1_32(0xFF000000u);

        const T sOdd = V::srli16_8(s);
        T a = V::alphaInBothLanes(s, sOdd);
        if (!kFull) a = V::srli16_8(V::mullo16(a, opacity));
        const T pEven = V::and_(p, lowBytes), pOdd = V::srli16_8(p);
        const T even = V::add16(V::mullo16(V::sub16(V::and_(s, lowBytes), pEven), a),
                                V::sub16(V::slli16_8(p), pEven));
        const T odd = V::add16(V::mullo16(V::sub16(sOdd, pOdd), a), V::sub16(V::and_(p, highBytes), pOdd));
        T r = V::or_(V::srli16_8(even), V::and_(odd, highBytes));
        // Alpha: the effective alpha, or 255 where the pixel was opaque.
        const T alpha = V::or_(V::slli32_24(a), V::cmpeq8(p, V::ones()));
        r = V::select(alphaBytes, alpha, r);
        // A colour of alpha 0 leaves its pixel as it was.
        const T untouched = V::cmpeq32(V::and_(s, alphaBytes), V::zero());
        return V::select(untouched, p, r);
    }

    // The same with a multiply that sums products of byte pairs (unsigned
    // weight times signed byte). Colour and pixel bytes are interleaved and
    // taken less 128, so that they are signed bytes:
    // (c − 128)·a + (p − 128)·(255 − a) + 128·255 = c·a + p·(255 − a), and
    // the signed sum stays within ±128·255. The alpha pair is weighted
    // (d, 0): (c − 128)·d + 128·d = c·d, whose high byte is the effective
    // alpha; at d = 255 a bias of 255 more makes it c itself.
    template <bool kFull>
    static T blendPaired(T s, T p, const Opacity& o) {
        const T alphaBytes = V::set1_32(0xFF000000u);
        const T flip = V::set1_32(0x80808080u);
        // The alpha weighting the channels of each pixel: the colour alpha in
        // byte 3, or the high half of (a << 8)·d, which is (a·d) >> 8, in byte 2.
        const T a = kFull ? s : V::mulhi16u(V::and_(s, alphaBytes), o.scale);
        constexpr int kAt = kFull ? 3 : 2;
        const T pickLow = V::template spreadPattern<kAt, 0>();
        const T pickHigh = V::template spreadPattern<kAt, 2>();
        const T xs = V::xor_(s, flip), xp = V::xor_(p, flip);
        const T sumLow = V::maddubs(V::xor_(V::shuffle8(a, pickLow), o.weightKey), V::unpacklo8(xs, xp));
        const T sumHigh = V::maddubs(V::xor_(V::shuffle8(a, pickHigh), o.weightKey), V::unpackhi8(xs, xp));
        T r = V::packus16(V::srli16_8(V::add16(sumLow, o.bias)), V::srli16_8(V::add16(sumHigh, o.bias)));
        // 255 where the pixel was opaque.
        r = V::or_(r, V::and_(V::cmpeq8(p, V::ones()), alphaBytes));
        // A colour of alpha 0 leaves its pixel as it was.
        const T untouched = V::cmpeq32(V::and_(s, alphaBytes), V::zero());
        return V::select(untouched, p, r);
    }

    // One colour, known to have a nonzero alpha, over many pixels: its
    // products with the effective alpha are worked out once, leaving
    // p·(255 − a) per channel.
    struct Fixed {
        T colourEven;  // c·a of channels 0 and 2, one per 16-bit lane
        T colourOdd;   // c·a of channels 1 and 3
        T inverse;     // 255 − a
        T alpha;       // a in the alpha byte
    };
    static Fixed fixedColour(uint32_t colour, int d) {
        const uint32_t a = effectiveAlpha4(colour >> 24, d);
        auto channel = [&](int k) { return ((colour >> (8 * k)) & 0xFF) * a; };
        return {V::set1_32(channel(0) | channel(2) << 16), V::set1_32(channel(1) | channel(3) << 16),
                V::set1_16(int(255 - a)), V::set1_32(a << 24)};
    }
    static T blendFixed(const Fixed& f, T p) {
        const T even = V::add16(f.colourEven, V::mullo16(V::and_(p, V::set1_16(0x00FF)), f.inverse));
        const T odd = V::add16(f.colourOdd, V::mullo16(V::srli16_8(p), f.inverse));
        const T r = V::or_(V::srli16_8(even), V::and_(odd, V::set1_16(0xFF00)));
        return V::select(V::set1_32(0xFF000000u), V::or_(f.alpha, V::cmpeq8(p, V::ones())), r);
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

    struct Opacity {
        T scale;  // d in every 16-bit lane
        explicit Opacity(int d) : scale(V::set1_16(d)) {}
    };

    // kWidened: the colour is a 4-byte one widened, so at opacity 1 both c
    // and a are multiples of 256 and c·a has no low half: the sum is
    // c·a >> 16 plus the high half of p·(65535 − a), with no carry.
    template <bool kFull, bool kWidened = false>
    static T blend(T s, T p, const Opacity& o) {
        const T opacity = o.scale;
        const T alphaLanes = V::set1_64(0xFFFF000000000000ull);
        T a = V::broadcastLane3(s);
        T untouched = V::cmpeq16(a, V::zero());
        if (!kFull) a = V::mulhi16u(a, opacity);
        T r = kFull && kWidened ? V::add16(V::mulhi16u(s, a), V::mulhi16u(p, V::xor_(a, V::ones())))
                                : mulAddHigh(s, a, p, V::xor_(a, V::ones()));
        T alpha = V::or_(a, V::cmpeq16(p, V::ones()));
        r = V::select(alphaLanes, alpha, r);
        return V::select(untouched, p, r);
    }

    // One colour, known to have a nonzero alpha, over many pixels: c·a is
    // worked out once, as the high and low halves of each 32-bit product.
    struct Fixed {
        T productHighPlusOne;  // high half of c·a, plus the 1 that mulAddHigh adds
        T productLow;
        T inverse;  // 65535 − a
        T alpha;    // a in the alpha lane
    };
    static Fixed fixedColour(uint64_t colour, int d) {
        const uint32_t a = effectiveAlpha8(uint32_t(colour >> 48), d);
        uint64_t high = 0, low = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t product = uint32_t((colour >> (16 * k)) & 0xFFFF) * a;
            high |= uint64_t(((product >> 16) + 1) & 0xFFFF) << (16 * k);
            low |= uint64_t(product & 0xFFFF) << (16 * k);
        }
        return {V::set1_64(high), V::set1_64(low), V::set1_16(int(65535 - a)), V::set1_64(uint64_t(a) << 48)};
    }
    static T blendFixed(const Fixed& f, T p) {
        const T low = V::mullo16(p, f.inverse);
        const T noCarry = V::cmpeq16(V::adds16u(low, f.productLow), V::add16(low, f.productLow));
        const T r = V::add16(V::add16(V::mulhi16u(p, f.inverse), f.productHighPlusOne), noCarry);
        return V::select(V::set1_64(0xFFFF000000000000ull), V::or_(f.alpha, V::cmpeq16(p, V::ones())), r);
    }
};

template <class V, int kBpp>
using BlendOf = typename std::conditional<kBpp == 4, Blend4<V>, Blend8<V>>::type;

template <int kBpp>
constexpr int fullScale() {
    return kBpp == 4 ? 255 : 65535;
}

// One vector of consecutive source pixels from `p`, in the destination's
// format: as they are, widened from half a vector, or narrowed from two.
template <class V, int kSrc, int kDst>
struct SourceVector {
    static constexpr size_t kPixels = V::kBytes / kDst;
    static typename V::T load(const uint8_t* p) {
        if (kSrc == kDst) return V::load(p);
        if (kDst == 8) return V::widen(p);
        return V::narrow(V::load(p), V::load(p + V::kBytes));
    }
};

// Runs of source pixels blended into a run of destination pixels; a
// backwards run is loaded from its lowest address and turned round. The
// hardware prefetcher follows a run down through memory only hesitantly, so
// a backwards run fetches its source a few lines ahead itself, and so does a
// forwards run of 8-byte source pixels onto 4-byte ones.
template <class V, int kSrc, int kDst, bool kBackwards>
struct Run {
    using T = typename V::T;
    using Source = SourceVector<V, kSrc, kDst>;
    static constexpr size_t kPixels = Source::kPixels;
    static constexpr ptrdiff_t kStep = kBackwards ? -kSrc : kSrc;
    static constexpr ptrdiff_t kBackwardsAhead = 512;
    // A narrowed source streams twice the destination's bytes; fetching it
    // ahead ourselves measured faster than leaving it to the hardware.
    static constexpr ptrdiff_t kNarrowingAhead = 1024;

    template <bool kFull>
    static void blend(uint8_t* dst, const uint8_t* src, size_t n, int d) {
        const typename BlendOf<V, kDst>::Opacity opacity(d);
        size_t i = leadingPixels<V, kDst>(dst, n);
        for (size_t k = 0; k < i; ++k) blendConverted<kSrc, kDst>(dst + kDst * k, src + kStep * ptrdiff_t(k), d);
        for (; i + kPixels <= n; i += kPixels) {
            if (kBackwards) __builtin_prefetch(src + kStep * ptrdiff_t(i) - kBackwardsAhead);
            if (!kBackwards && kSrc > kDst) __builtin_prefetch(src + kStep * ptrdiff_t(i) + kNarrowingAhead);
            const T s = kBackwards ? V::template reverse<kDst>(Source::load(src + kStep * ptrdiff_t(i + kPixels - 1)))
                                   : Source::load(src + kStep * ptrdiff_t(i));
            uint8_t* p = dst + kDst * i;
            V::store(p, BlendOf<V, kDst>::template blend<kFull, kSrc < kDst>(s, V::load(p), opacity));
        }
        for (; i < n; ++i) blendConverted<kSrc, kDst>(dst + kDst * i, src + kStep * ptrdiff_t(i), d);
    }

    static void blendSpan(uint8_t* dst, const uint8_t* src, size_t n, int d) {
        if (d == fullScale<kDst>())
            blend<true>(dst, src, n, d);
        else
            blend<false>(dst, src, n, d);
    }
};

// One colour over a rectangle of destination pixels. A narrow rectangle
// (the side of a frame) is a new short run every row, which the hardware
// prefetcher does not follow from page to page: fetch a few rows ahead.
template <class V, int kBpp>
struct Fill {
    using T = typename V::T;
    using Colour = typename std::conditional<kBpp == 4, uint32_t, uint64_t>::type;
    static constexpr size_t kPixels = V::kBytes / kBpp;
    static constexpr size_t kNarrowBytes = 1024;
    static constexpr size_t kRowsAhead = 8;

    static void pixel(uint8_t* p, Colour colour, int d) {
        if (kBpp == 4)
            blendPixel4(p, uint32_t(colour), d);
        else
            blendPixel8(p, colour, d);
    }

    using Blend = BlendOf<V, kBpp>;

    static void row(uint8_t* dst, size_t n, const typename Blend::Fixed& fixed, Colour colour, int d) {
        size_t i = leadingPixels<V, kBpp>(dst, n);
        for (size_t k = 0; k < i; ++k) pixel(dst + kBpp * k, colour, d);
        for (; i + kPixels <= n; i += kPixels) {
            uint8_t* p = dst + kBpp * i;
            V::store(p, Blend::blendFixed(fixed, V::load(p)));
        }
        for (; i < n; ++i) pixel(dst + kBpp * i, colour, d);
    }

    static void fillRegion(uint8_t* dst, ptrdiff_t stride, size_t n, size_t count, Colour colour, int d) {
        if ((kBpp == 4 ? colour >> 24 : colour >> 48) == 0 || n == 0) return;
        const typename Blend::Fixed fixed = Blend::fixedColour(colour, d);
        const size_t bytes = n * kBpp;
        const bool narrow = bytes <= kNarrowBytes;
        for (size_t r = 0; r < count; ++r, dst += stride) {
            if (narrow && r + kRowsAhead < count) {
                const uint8_t* ahead = dst + ptrdiff_t(kRowsAhead) * stride;
                for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(ahead + b, 1, 3);
                __builtin_prefetch(ahead + bytes - 1, 1, 3);
            }
            row(dst, n, fixed, colour, d);
        }
    }
};

// Destination pixel (c, r) of a width × height region, rows `dstStride`
// bytes apart, takes the source pixel at
// src + c·srcStepPerColumn + r·srcStepPerRow, where srcStepPerRow is plus
// or minus the source pixel size: each destination row runs down a source
// column.
//
// The region goes by tiles small enough that their source and destination
// rows stay in the first-level cache and its address translations, and each
// tile by square blocks of one destination vector per row: loaded from the
// source rows (converted on the way), transposed in registers and blended.
// A block's source pixels run backwards in memory when srcStepPerRow is
// negative, which turns the order of its transposed rows around.
//
// Tiles go down the destination first, so that each source row of a column
// of tiles is read on from where the tile above left it, rather than one
// line of every source row per band of destination rows. While a tile is
// drawn, the source and the destination of the tile below are fetched:
// their tile rows are more streams than the hardware prefetcher follows.
template <class V, int kSrc, int kDst>
struct Transposed {
    using T = typename V::T;
    using Source = SourceVector<V, kSrc, kDst>;
    static constexpr size_t kPixels = Source::kPixels;
    // Rows of a full-screen buffer map to the same sets of the first-level
    // cache every few rows, so a tall tile evicts itself: tiles are 16 rows
    // (a cache line or two of each source row). A wide tile keeps more
    // source rows in flight in each column of tiles, which measured faster,
    // most of all for buffers far larger than the caches.
    static constexpr size_t kTileRows = 16;
    // Widened onto 8-byte pixels, a tile's destination rows are twice as
    // long, and half as wide a tile measured faster.
    static constexpr size_t kTileColumns = kSrc < kDst ? 128 : 256;

    // Into the second-level cache: the first is busy with the current tile.
    static void prefetch(uintptr_t address) { __builtin_prefetch(reinterpret_cast<const void*>(address), 0, 2); }

    struct Region {
        uint8_t* dst;
        ptrdiff_t dstStride;
        const uint8_t* src;
        ptrdiff_t srcStepPerColumn;
        ptrdiff_t srcStepPerRow;
    };

    // A block row of source pixels, converted. Below full opacity, narrowed
    // pixels are left in the order of V::narrowInHalves, which only
    // relabels the transposed vectors: vector k is destination row
    // rowOf(k) of the block. (At full opacity that measured slower.)
    template <bool kFull>
    static constexpr bool kRelabels = kSrc > kDst && !kFull;
    template <bool kFull>
    static T loadRow(const uint8_t* p) {
        if (kRelabels<kFull>) return V::narrowInHalves(V::load(p), V::load(p + V::kBytes));
        return Source::load(p);
    }
    template <bool kFull>
    static constexpr size_t rowOf(size_t k) { return kRelabels<kFull> ? V::narrowedPixel(k) : k; }

    static void pixelByPixel(const Region& g, size_t r0, size_t r1, size_t c0, size_t c1, int d) {
        for (size_t r = r0; r < r1; ++r)
            for (size_t c = c0; c < c1; ++c)
                blendConverted<kSrc, kDst>(g.dst + ptrdiff_t(r) * g.dstStride + ptrdiff_t(c * kDst),
                                           g.src + ptrdiff_t(c) * g.srcStepPerColumn + ptrdiff_t(r) * g.srcStepPerRow,
                                           d);
    }

    // Rows [r0, r1) and columns [c0, c1) of the region; with kNext, the
    // tile below is fetched.
    template <bool kFull, bool kBackwards, bool kNext>
    static void tile(const Region& g, size_t r0, size_t r1, size_t c0, size_t c1,
                     const typename BlendOf<V, kDst>::Opacity& opacity, int d) {
        const ptrdiff_t srcAhead = ptrdiff_t(kTileRows) * g.srcStepPerRow;
        const ptrdiff_t dstAhead = ptrdiff_t(kTileRows) * g.dstStride;
        size_t r = r0;
        for (; r + kPixels <= r1; r += kPixels) {
            // Byte offset, within a source row, of the block's lowest pixel.
            const ptrdiff_t lowest = ptrdiff_t(kBackwards ? r + kPixels - 1 : r) * g.srcStepPerRow;
            size_t c = c0;
            for (; c + kPixels <= c1; c += kPixels) {
                T v[kPixels];
                const uint8_t* row = g.src + ptrdiff_t(c) * g.srcStepPerColumn + lowest;
                if constexpr (kSrc == kDst) {
                    V::template loadTransposed<kDst>(v, row, g.srcStepPerColumn);
                } else if constexpr (kSrc == 4 && V::kTransposesWidening) {
                    V::loadTransposedWidening(v, row, g.srcStepPerColumn);
                } else {
#pragma GCC unroll 8
                    for (size_t m = 0; m < kPixels; ++m) v[m] = loadRow<kFull>(row + ptrdiff_t(m) * g.srcStepPerColumn);
                    V::template transpose<kDst>(v);
                }
                if (kNext) {
#pragma GCC unroll 8
                    for (size_t m = 0; m < kPixels; ++m)
                        prefetch(reinterpret_cast<uintptr_t>(row) +
                                 uintptr_t(ptrdiff_t(m) * g.srcStepPerColumn + srcAhead));
                }
                uint8_t* block = g.dst + ptrdiff_t(r) * g.dstStride + ptrdiff_t(c * kDst);
#pragma GCC unroll 8
                for (size_t k = 0; k < kPixels; ++k) {
                    const size_t j = rowOf<kFull>(k);
                    uint8_t* p = block + ptrdiff_t(kBackwards ? kPixels - 1 - j : j) * g.dstStride;
                    if (kNext) prefetch(reinterpret_cast<uintptr_t>(p) + uintptr_t(dstAhead));
                    V::store(p, BlendOf<V, kDst>::template blend<kFull, kSrc < kDst>(v[k], V::load(p), opacity));
                }
            }
            pixelByPixel(g, r, r + kPixels, c, c1, d);
        }
        pixelByPixel(g, r, r1, c0, c1, d);
    }

    template <bool kFull, bool kBackwards>
    static void run(const Region& g, size_t width, size_t height, int d) {
        const typename BlendOf<V, kDst>::Opacity opacity(d);
        for (size_t c0 = 0; c0 < width; c0 += kTileColumns) {
            const size_t c1 = std::min(c0 + kTileColumns, width);
            for (size_t r0 = 0; r0 < height; r0 += kTileRows) {
                const size_t r1 = std::min(r0 + kTileRows, height);
                if (r1 + kTileRows <= height)
                    tile<kFull, kBackwards, true>(g, r0, r1, c0, c1, opacity, d);
                else
                    tile<kFull, kBackwards, false>(g, r0, r1, c0, c1, opacity, d);
            }
        }
    }

    static void blendRegion(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStepPerColumn,
                            ptrdiff_t srcStepPerRow, size_t width, size_t height, int d) {
        assert(srcStepPerRow == kSrc || srcStepPerRow == -kSrc);
        const Region g{dst, dstStride, src, srcStepPerColumn, srcStepPerRow};
        const bool full = d == fullScale<kDst>();
        if (srcStepPerRow < 0)
            full ? run<true, true>(g, width, height, d) : run<false, true>(g, width, height, d);
        else
            full ? run<true, false>(g, width, height, d) : run<false, false>(g, width, height, d);
    }
};

// The kernel table of one vector type.
template <class V>
SpanKernels kernelsOf(const char* name) {
    return SpanKernels{
        name,
        {{Run<V, 4, 4, false>::blendSpan, Run<V, 8, 4, false>::blendSpan},
         {Run<V, 4, 8, false>::blendSpan, Run<V, 8, 8, false>::blendSpan}},
        {{Run<V, 4, 4, true>::blendSpan, Run<V, 8, 4, true>::blendSpan},
         {Run<V, 4, 8, true>::blendSpan, Run<V, 8, 8, true>::blendSpan}},
        Fill<V, 4>::fillRegion,
        Fill<V, 8>::fillRegion,
        {{Transposed<V, 4, 4>::blendRegion, Transposed<V, 8, 4>::blendRegion},
         {Transposed<V, 4, 8>::blendRegion, Transposed<V, 8, 8>::blendRegion}},
    };
}

}  // namespace
}  // namespace layermixer
