// The span kernels on 128-bit vectors: SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "modules/layermixer/SpanKernels.h"
#include "modules/layermixer/SpanKernelsSimd.h"

namespace layermixer {
namespace {

struct Sse2 {
    using T = __m128i;
    static constexpr size_t kBytes = 16;
    static constexpr bool kPairedByteMultiply = false;  // a byte-pair multiply needs SSSE3

    static T load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T zero() { return _mm_setzero_si128(); }
    static T ones() { return _mm_set1_epi32(-1); }
    static T set1_16(int v) { return _mm_set1_epi16(short(v)); }
    static T set1_32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static T set1_64(uint64_t v) { return _mm_set1_epi64x((long long)v); }
    static T mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T mulhi16u(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T adds16u(T a, T b) { return _mm_adds_epu16(a, b); }
    static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T srli16_8(T a) { return _mm_srli_epi16(a, 8); }
    static T slli16_8(T a) { return _mm_slli_epi16(a, 8); }
    static T slli32_24(T a) { return _mm_slli_epi32(a, 24); }
    static T cmpeq8(T a, T b) { return _mm_cmpeq_epi8(a, b); }
    static T cmpeq16(T a, T b) { return _mm_cmpeq_epi16(a, b); }
    static T cmpeq32(T a, T b) { return _mm_cmpeq_epi32(a, b); }
    static T and_(T a, T b) { return _mm_and_si128(a, b); }
    static T or_(T a, T b) { return _mm_or_si128(a, b); }
    static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    static T select(T mask, T a, T b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    // Lane 3 of each group of four 16-bit lanes, copied to all four.
    static T broadcastLane3(T v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }

    // The colour alpha of each pixel in both of its 16-bit lanes, from the
    // pixels shifted down by a byte per lane.
    static T alphaInBothLanes(T, T shifted) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(shifted, 0xF5), 0xF5);
    }
    // Pixels in the opposite order.
    template <int kBpp>
    static T reverse(T v) {
        return kBpp == 4 ? _mm_shuffle_epi32(v, 0x1B) : _mm_shuffle_epi32(v, 0x4E);
    }
    // Half a vector of 4-byte pixels as 8-byte ones: each byte to the high
    // byte of its word.
    static T widen(const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    // The high bytes of two vectors of 8-byte pixels, as 4-byte pixels.
    static T narrow(T a, T b) { return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)); }
    // Here the pack leaves the pixels in order.
    static T narrowInHalves(T a, T b) { return narrow(a, b); }
    static constexpr size_t narrowedPixel(size_t k) { return k; }

    // A block of rows `step` bytes apart, transposed.
    template <int kBpp>
    static void loadTransposed(T* v, const uint8_t* row, ptrdiff_t step) {
        for (size_t m = 0; m < kBytes / kBpp; ++m) v[m] = load(row + ptrdiff_t(m) * step);
        transpose<kBpp>(v);
    }

    // Blocks of 4-byte pixels are widened row by row, then transposed.
    static constexpr bool kTransposesWidening = false;

    // Rows of 4 four-byte or 2 eight-byte pixels into columns.
    template <int kBpp>
    static void transpose(T* v) {
        if (kBpp == 4) {
            T t0 = _mm_unpacklo_epi32(v[0], v[1]), t1 = _mm_unpackhi_epi32(v[0], v[1]);
            T t2 = _mm_unpacklo_epi32(v[2], v[3]), t3 = _mm_unpackhi_epi32(v[2], v[3]);
            v[0] = _mm_unpacklo_epi64(t0, t2);
            v[1] = _mm_unpackhi_epi64(t0, t2);
            v[2] = _mm_unpacklo_epi64(t1, t3);
            v[3] = _mm_unpackhi_epi64(t1, t3);
        } else {
            T t0 = _mm_unpacklo_epi64(v[0], v[1]), t1 = _mm_unpackhi_epi64(v[0], v[1]);
            v[0] = t0;
            v[1] = t1;
        }
    }
};

}  // namespace

const SpanKernels& Sse2Kernels() {
    static const SpanKernels kernels = kernelsOf<Sse2>("sse2");
    return kernels;
}

}  // namespace layermixer
