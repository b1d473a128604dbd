// The span kernels written once over a vector type; SpanKernelsSse2.cpp and
// SpanKernelsAvx2.cpp instantiate them for 128- and 256-bit vectors. Internal
// linkage throughout, since each file is built for its own instruction set.
//
// The blend works on 16-bit lanes. For 4-byte pixels c·a + p·(255 − a) is at
// most 255², so it fits a lane. For 8-byte pixels the 32-bit sum is put
// together from the low and high halves of the two products.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/layermixer/PixelMath.h"

namespace layermixer {
namespace {

template <class V>
struct Blend4 {
    using T = typename V::T;
    static constexpr size_t kPixels = V::kBytes / 4;

    // kFull: opacity 1, the colour alpha is used as it is.
    template <bool kFull>
    static T blend(T s, T p, T opacity) {
        const T zero = V::zero();
        const T alphaBytes = V::set1_32(0xFF000000u);
        const T v255 = V::set1_16(255);

        T sl = V::unpacklo8(s, zero), sh = V::unpackhi8(s, zero);
        T pl = V::unpacklo8(p, zero), ph = V::unpackhi8(p, zero);
        T al = V::broadcastLane3(sl), ah = V::broadcastLane3(sh);
        if (!kFull) {
            al = V::srli16_8(V::mullo16(al, opacity));
            ah = V::srli16_8(V::mullo16(ah, opacity));
        }
        T rl = V::srli16_8(V::add16(V::mullo16(sl, al), V::mullo16(pl, V::sub16(v255, al))));
        T rh = V::srli16_8(V::add16(V::mullo16(sh, ah), V::mullo16(ph, V::sub16(v255, ah))));
        T r = V::packus16(rl, rh);
        // Alpha: the effective alpha, or 255 where the pixel was opaque.
        T alpha = V::or_(V::packus16(al, ah), V::cmpeq8(p, V::ones()));
        r = V::select(alphaBytes, alpha, r);
        // A colour of alpha 0 leaves its pixel as it was.
        T untouched = V::cmpeq32(V::and_(s, alphaBytes), zero);
        return V::select(untouched, p, r);
    }

    template <bool kFull>
    static void blendRun(uint8_t* dst, const uint8_t* colours, size_t n, int d) {
        const T opacity = V::set1_16(d);
        size_t i = 0;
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
        size_t i = 0;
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
        size_t i = 0;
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
        size_t i = 0;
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

}  // namespace
}  // namespace layermixer
