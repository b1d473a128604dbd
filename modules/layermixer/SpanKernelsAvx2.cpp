// The span kernels on 256-bit vectors. Built with -mavx2 and reached only
// when the processor reports AVX2 (BestKernels). Unpack, pack and shuffle
// work within each 128-bit half, which the kernels' lane layout relies on.
#include <immintrin.h>

#include "modules/layermixer/SpanKernels.h"
#include "modules/layermixer/SpanKernelsSimd.h"

namespace layermixer {
namespace {

struct Avx2 {
    using T = __m256i;
    static constexpr size_t kBytes = 32;
    static constexpr bool kPairedByteMultiply = true;

    static T load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static T zero() { return _mm256_setzero_si256(); }
    static T ones() { return _mm256_set1_epi32(-1); }
    static T set1_16(int v) { return _mm256_set1_epi16(short(v)); }
    static T set1_32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static T set1_64(uint64_t v) { return _mm256_set1_epi64x((long long)v); }
    static T mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T mulhi16u(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T adds16u(T a, T b) { return _mm256_adds_epu16(a, b); }
    static T sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T srli16_8(T a) { return _mm256_srli_epi16(a, 8); }
    static T slli16_8(T a) { return _mm256_slli_epi16(a, 8); }
    static T slli32_24(T a) { return _mm256_slli_epi32(a, 24); }
    static T unpacklo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T unpackhi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T packus16(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T shuffle8(T a, T pick) { return _mm256_shuffle_epi8(a, pick); }
    static T maddubs(T weights, T bytes) { return _mm256_maddubs_epi16(weights, bytes); }
    static T cmpeq8(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
    static T cmpeq16(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
    static T cmpeq32(T a, T b) { return _mm256_cmpeq_epi32(a, b); }
    static T and_(T a, T b) { return _mm256_and_si256(a, b); }
    static T or_(T a, T b) { return _mm256_or_si256(a, b); }
    static T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    static T select(T mask, T a, T b) { return _mm256_blendv_epi8(b, a, mask); }
    // Lane 3 of each group of four 16-bit lanes, copied to all four.
    static T broadcastLane3(T v) {
        const T pick = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                        6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
        return _mm256_shuffle_epi8(v, pick);
    }

    // The colour alpha of each pixel in both of its 16-bit lanes.
    static T alphaInBothLanes(T v, T) {
        const T pick = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,  //
                                        3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
        return _mm256_shuffle_epi8(v, pick);
    }
    // Byte kAt of pixels kFirst and kFirst + 1 of each 128-bit half, each
    // to the six channel bytes of its pixel in an interleaved pair of
    // pixels (unpacklo8 for kFirst 0, unpackhi8 for 2); zero in the alpha
    // pair.
    template <int kAt, int kFirst>
    static T spreadPattern() {
        constexpr char a = char(4 * kFirst + kAt), b = char(4 * kFirst + 4 + kAt), z = char(-1);
        return _mm256_setr_epi8(a, a, a, a, a, a, z, z, b, b, b, b, b, b, z, z,  //
                                a, a, a, a, a, a, z, z, b, b, b, b, b, b, z, z);
    }
    // Pixels in the opposite order.
    template <int kBpp>
    static T reverse(T v) {
        return kBpp == 4 ? _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0))
                         : _mm256_permute4x64_epi64(v, 0x1B);
    }
    // Half a vector of 4-byte pixels as 8-byte ones: each byte to the high
    // byte of its word.
    static T widen(const uint8_t* p) {
        return _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 8);
    }
    // The high bytes of two vectors of 8-byte pixels, as 4-byte pixels; the
    // pack works per 128-bit half, so the quarters are put back in order.
    static T narrow(T a, T b) { return _mm256_permute4x64_epi64(narrowInHalves(a, b), 0xD8); }
    // The same with the quarters left as the pack puts them: pixels 0, 1, 4,
    // 5, 2, 3, 6, 7, pixel narrowedPixel(k) at place k.
    static T narrowInHalves(T a, T b) { return _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)); }
    static constexpr size_t narrowedPixel(size_t k) { return (k & 1) | (k & 2) << 1 | (k & 4) >> 1; }

    // A block of rows `step` bytes apart, transposed. Each vector is loaded
    // from two rows half a block apart, one per 128-bit half, so that the
    // transposition stays within the halves.
    template <int kBpp>
    static void loadTransposed(T* v, const uint8_t* row, ptrdiff_t step) {
        auto pair = [&](size_t low, size_t high, size_t offset) {
            return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + ptrdiff_t(high) * step + offset),
                                       reinterpret_cast<const __m128i*>(row + ptrdiff_t(low) * step + offset));
        };
        if (kBpp == 4) {
            // Rows m and m + 4: pixels 0-3 in v[m], 4-7 in v[m + 4].
#pragma GCC unroll 4
            for (size_t m = 0; m < 4; ++m) {
                v[m] = pair(m, m + 4, 0);
                v[m + 4] = pair(m, m + 4, 16);
            }
#pragma GCC unroll 2
            for (size_t h = 0; h < 8; h += 4) {
                T t0 = _mm256_unpacklo_epi32(v[h], v[h + 1]), t1 = _mm256_unpackhi_epi32(v[h], v[h + 1]);
                T t2 = _mm256_unpacklo_epi32(v[h + 2], v[h + 3]), t3 = _mm256_unpackhi_epi32(v[h + 2], v[h + 3]);
                v[h] = _mm256_unpacklo_epi64(t0, t2);
                v[h + 1] = _mm256_unpackhi_epi64(t0, t2);
                v[h + 2] = _mm256_unpacklo_epi64(t1, t3);
                v[h + 3] = _mm256_unpackhi_epi64(t1, t3);
            }
        } else {
            // Rows m and m + 2: pixels 0-1 in v[m], 2-3 in v[m + 2].
            const T a = pair(0, 2, 0), b = pair(1, 3, 0), c = pair(0, 2, 16), d = pair(1, 3, 16);
            v[0] = _mm256_unpacklo_epi64(a, b);
            v[1] = _mm256_unpackhi_epi64(a, b);
            v[2] = _mm256_unpacklo_epi64(c, d);
            v[3] = _mm256_unpackhi_epi64(c, d);
        }
    }

    // The same for a block of 4-byte source pixels, widened: rows 0, 1 and
    // rows 2, 3 are paired in the two halves, so that the unpacks that
    // widen, which work within the halves, leave the pixels in order.
    static constexpr bool kTransposesWidening = true;
    static void loadTransposedWidening(T* v, const uint8_t* row, ptrdiff_t step) {
        const T a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + 2 * step),
                                        reinterpret_cast<const __m128i*>(row));
        const T b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + 3 * step),
                                        reinterpret_cast<const __m128i*>(row + step));
        // Pixels 0, 1 and pixels 2, 3 of each row.
        const T first = _mm256_unpacklo_epi32(a, b), second = _mm256_unpackhi_epi32(a, b);
        v[0] = _mm256_unpacklo_epi8(zero(), first);
        v[1] = _mm256_unpackhi_epi8(zero(), first);
        v[2] = _mm256_unpacklo_epi8(zero(), second);
        v[3] = _mm256_unpackhi_epi8(zero(), second);
    }

    // Rows of 8 four-byte or 4 eight-byte pixels into columns.
    template <int kBpp>
    static void transpose(T* v) {
        if (kBpp == 4) {
            T t[8], u[8];
            for (int k = 0; k < 8; k += 2) {
                t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
                t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
            }
            for (int k = 0; k < 8; k += 4) {
                u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
                u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
                u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
                u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
            }
            for (int k = 0; k < 4; ++k) {
                v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
                v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
            }
        } else {
            T t0 = _mm256_unpacklo_epi64(v[0], v[1]), t1 = _mm256_unpackhi_epi64(v[0], v[1]);
            T t2 = _mm256_unpacklo_epi64(v[2], v[3]), t3 = _mm256_unpackhi_epi64(v[2], v[3]);
            v[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
            v[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
            v[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
            v[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
        }
    }
};

}  // namespace

const SpanKernels& Avx2Kernels() {
    assert(Avx2Supported());
    static const SpanKernels kernels = kernelsOf<Avx2>("avx2");
    return kernels;
}

}  // namespace layermixer
