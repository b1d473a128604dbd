// The per-pixel operations against the worked examples and the rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "ReferenceCompositor.h"
#include "modules/layermixer/LayerMixer.h"

namespace {

// Pixels and colours are little-endian integers with alpha in the top channel: 8 bits per channel
// when bpp is 4, 16 bits when it is 8.
struct BlendExample {
    int bpp;
    uint64_t before;
    uint64_t colour;
    float alpha;
    uint64_t after;
};

// First row: colour alpha 0x80 is 128, so the top colour channel is (255 * 128 + 16 * 127) >> 8 =
// 135, or 0x87. The shift divides by 256 rather than 255, which is why opaque white gives 0xFE and
// not 0xFF. Destination alpha 0xFF survives; other values are replaced by the scaled source alpha.
const BlendExample kBlendExamples[] = {
    {4, 0xFF102030, 0x80FF0000, 1.0f, 0xFF870F17},
    {4, 0xFF102030, 0xFFFFFFFF, 1.0f, 0xFFFEFEFE},
    {4, 0x00000000, 0xFF808080, 0.5f, 0x7E3F3F3F},
    {4, 0xFF102030, 0xFF000000, 0.5f, 0xFF081018},
    {4, 0x80102030, 0x40FFFFFF, 1.0f, 0x404B5763},
    {4, 0xFF646464, 0xFF0000FF, 0.75f, 0xFF1919D6},
    {4, 0xFF102030, 0x00FFFFFF, 1.0f, 0xFF102030},
    {4, 0x80FFFFFF, 0xFF000000, 0.001f, 0x00FEFEFE},
    {8, 0xFFFF100020003000, 0x8000FFFF00000000, 1.0f, 0xFFFF87FF0FFF17FF},
    {8, 0xFFFF100020003000, 0xFFFFFFFFFFFFFFFF, 1.0f, 0xFFFFFFFEFFFEFFFE},
    {8, 0x0000000000000000, 0xFF00000000000000, 0.5f, 0x7F7F000000000000},
    {8, 0xFFFF800080008000, 0xFF00000000000000, 0.5f, 0xFFFF404040404040},
    // Opacity beyond 1 and below 0.
    {4, 0xFF102030, 0x80FF0000, 7.0f, 0xFF870F17},
    {4, 0x80FFFF01, 0x80000000, -2.0f, 0x00FEFE00},
    {4, 0xFFFFFF01, 0xFF000000, 0.0f, 0xFFFEFE00},
    // An opaque 4-byte colour widened for an 8-byte pixel keeps a little of the old value.
    {8, 0x1234000000000000, 0xFF00FF00FF00FF00, 1.0f, 0xFF00FE01FE01FE01},
    {8, 0xFFFF000000000000, 0xFF00FF00FF00FF00, 1.0f, 0xFFFFFE01FE01FE01},
};

// Bytes above bpp stay zero, so a 4-byte pixel compares directly with the 64-bit expected value on
// a little-endian host.
uint64_t pixelValue(const uint8_t* p, int bpp) {
    uint64_t v = 0;
    std::memcpy(&v, p, size_t(bpp));
    return v;
}

// Both implementations run on the same rows. A row failing in both points at the expected value,
// while a row failing in one points at that implementation.
class BlendExamples : public ::testing::TestWithParam<BlendExample> {};

TEST_P(BlendExamples, MemberOperation) {
    const BlendExample& e = GetParam();
    uint8_t pixel[8];
    std::memcpy(pixel, &e.before, 8);
    LayerMixer mixer;
    mixer.Blend(pixel, e.colour, e.alpha, e.bpp);
    EXPECT_EQ(pixelValue(pixel, e.bpp), e.after) << std::hex << e.before << " " << e.colour;
}

TEST_P(BlendExamples, Reference) {
    const BlendExample& e = GetParam();
    uint8_t pixel[8];
    std::memcpy(pixel, &e.before, 8);
    reference::Blend(pixel, e.colour, e.alpha, e.bpp);
    EXPECT_EQ(pixelValue(pixel, e.bpp), e.after);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, BlendExamples, ::testing::ValuesIn(kBlendExamples));

// The target is the third pixel, with two pixels before it and 8 spare bytes after it, so a write
// that is too wide, such as 8 bytes for a 4-byte pixel, lands on a checked 0xAB.
TEST(Blend, ChangesOnlyItsOwnBytesAtTheEndOfABuffer) {
    LayerMixer mixer;
    for (int bpp : {4, 8}) {
        std::vector<uint8_t> memory(3 * size_t(bpp) + 8, 0xAB);
        uint8_t* last = memory.data() + 2 * bpp;
        mixer.Blend(last, ~0ull, 1.0f, bpp);
        for (size_t k = 0; k < memory.size(); ++k) {
            bool inside = k >= size_t(2 * bpp) && k < size_t(3 * bpp);
            if (!inside) {
                EXPECT_EQ(memory[k], 0xAB) << "byte " << k << " bpp " << bpp;
            }
        }
        // Guards against passing because nothing was drawn: opaque white leaves 0xFE in the lowest
        // byte for both sizes.
        EXPECT_NE(memory[2 * bpp], 0xAB);
    }
}

TEST(Blend, OtherPixelSizesChangeNothing) {
    LayerMixer mixer;
    for (int bpp : {0, 1, 2, 3, 5, 6, 16, -4}) {
        uint8_t pixel[16];
        std::memset(pixel, 0x5A, sizeof pixel);
        mixer.Blend(pixel, ~0ull, 1.0f, bpp);
        for (uint8_t b : pixel) EXPECT_EQ(b, 0x5A);
    }
}

// Seeds are fixed, so a failure repeats on the next run. The opacities include values outside 0 to
// 1, which must be clamped, and 0.001, which scales to 0 at 8 bits but to 65 at 16 bits.
TEST(Blend, EveryAlphaAndOpacityMatchesTheReference) {
    LayerMixer mixer;
    std::mt19937 rng(7);
    const float opacities[] = {-1.0f, 0.0f, 0.001f, 0.2f, 0.5f, 0.999f, 1.0f, 2.0f};
    for (int bpp : {4, 8}) {
        for (float alpha : opacities) {
            for (int n = 0; n < 4000; ++n) {
                uint8_t fast[8], slow[8], colour[8];
                for (int k = 0; k < 8; ++k) fast[k] = slow[k] = uint8_t(rng()), colour[k] = uint8_t(rng());
                // Makes the destination alpha fully opaque in one round of seven. A random 16-bit
                // alpha would be 65535 only once in 65536 draws, leaving the branch that preserves
                // it almost untested.
                if (n % 7 == 0) fast[bpp - 1] = slow[bpp - 1] = 0xFF, fast[bpp - 2] = slow[bpp - 2] = 0xFF;
                uint64_t c;
                std::memcpy(&c, colour, 8);
                mixer.Blend(fast, c, alpha, bpp);
                reference::Blend(slow, c, alpha, bpp);
                // Compares all 8 bytes even when bpp is 4, so the four bytes after the pixel must
                // also stay as they were.
                ASSERT_EQ(0, std::memcmp(fast, slow, 8)) << "bpp " << bpp << " alpha " << alpha;
            }
        }
    }
}

// Arguments are pixel, destination size, source size. Widening puts each byte in the high half of
// its word, so 0xFF becomes 0xFF00. Narrowing keeps the high byte without rounding, so 0x1234
// gives 0x12 and an alpha of 0x00FF gives 0.
TEST(ColorConverter, WorkedExamples) {
    LayerMixer mixer;
    uint8_t four[4] = {0x30, 0x20, 0x10, 0xFF};
    EXPECT_EQ(mixer.ColorConverter(four, 8, 4), 0xFF00100020003000ull);
    EXPECT_EQ(mixer.ColorConverter(four, 4, 4), 0xFF102030ull);
    uint8_t eight[8] = {0x00, 0x30, 0x00, 0x20, 0x00, 0x10, 0xFF, 0xFF};
    EXPECT_EQ(mixer.ColorConverter(eight, 4, 8), 0xFF102030ull);
    EXPECT_EQ(mixer.ColorConverter(eight, 8, 8), 0xFFFF100020003000ull);
    uint8_t words[8] = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00};
    EXPECT_EQ(mixer.ColorConverter(words, 4, 8), 0x0000FF12ull);
    uint8_t bytes[4] = {0x12, 0xFF, 0x00, 0xFF};
    EXPECT_EQ(mixer.ColorConverter(bytes, 8, 4), 0xFF000000FF001200ull);
}

TEST(ColorConverter, OtherPairsGiveTransparentWithoutReading) {
    LayerMixer mixer;
    const unsigned sizes[] = {0, 1, 3, 4, 8, 16};
    uint8_t pixel[16];
    // With every byte 0xFF, a result built from the pixel would be nonzero and fail the comparison
    // with 0.
    std::memset(pixel, 0xFF, sizeof pixel);
    for (unsigned d : sizes)
        for (unsigned s : sizes) {
            bool handled = (d == 4 || d == 8) && (s == 4 || s == 8);
            if (handled) continue;
            EXPECT_EQ(mixer.ColorConverter(pixel, d, s), 0u) << d << "/" << s;
            // Never reads: a null pointer is safe for these pairs.
            EXPECT_EQ(mixer.ColorConverter(nullptr, d, s), 0u);
        }
}

TEST(ColorConverter, MatchesTheReference) {
    LayerMixer mixer;
    std::mt19937 rng(3);
    for (int n = 0; n < 10000; ++n) {
        uint8_t pixel[8];
        for (auto& b : pixel) b = uint8_t(rng());
        for (unsigned d : {4u, 8u})
            for (unsigned s : {4u, 8u}) ASSERT_EQ(mixer.ColorConverter(pixel, d, s), reference::ColorConverter(pixel, d, s));
    }
}

// The table is indexed by code minus 1. It holds only the rotation; codes 2, 4, 5 and 7 also
// mirror, which the table does not show.
TEST(OrientationTable, AnglesOfTheEightCodes) {
    const int expected[8] = {0, 0, 180, 180, 90, 270, 270, 90};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g_MapOrientationToAngle[k], expected[k]) << "code " << k + 1;
}

// x and y go in as upright coordinates; bx and by are the expected buffer coordinates.
struct MapCase {
    int code;
    int x, y;
    int bx, by;
};

// Mirroring computes W - x, so with code 2 column 0 maps to 10, just outside a buffer of width 10,
// and the mapping itself does not clip. Codes outside 1 to 8 leave the point unchanged.
TEST(ChangeCoorByOrientation, EachCodeOnAW10H20Buffer) {
    const MapCase cases[] = {
        {1, 3, 4, 3, 4},   {2, 3, 4, 7, 4},   {3, 3, 4, 7, 16},  {4, 3, 4, 3, 16},  {5, 3, 4, 4, 3},
        {6, 3, 4, 4, 17},  {7, 3, 4, 6, 17},  {8, 3, 4, 6, 3},   {0, 3, 4, 3, 4},   {9, 3, 4, 3, 4},
        {-1, 3, 4, 3, 4},  {2, 0, 0, 10, 0},  {2, 9, 0, 1, 0},   {3, 0, 0, 10, 20}, {6, 0, 0, 0, 20},
    };
    LayerMixer mixer;
    for (const MapCase& c : cases) {
        int x = c.x, y = c.y;
        mixer.changeCoorByOrientation(&x, &y, 10, 20, c.code);
        EXPECT_EQ(x, c.bx) << "code " << c.code;
        EXPECT_EQ(y, c.by) << "code " << c.code;
    }
}

// Codes run from -2 to 9, so invalid ones are covered too. Extreme coordinates and sizes check
// that sums past the int range wrap the same way in both implementations.
TEST(ChangeCoorByOrientation, EqualsTheTruncatedRotationByTheTable) {
    LayerMixer mixer;
    std::mt19937 rng(11);
    const int extremes[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    for (int n = 0; n < 200000; ++n) {
        int code = int(rng() % 12) - 2;
        int x = int(rng()), y = int(rng()), W = int(rng() % 5000), H = int(rng() % 5000);
        if (n % 3 == 0) x = extremes[rng() % 7], y = extremes[rng() % 7];
        if (n % 5 == 0) W = extremes[rng() % 7], H = extremes[rng() % 7];
        // Runs after the extremes are chosen and overrides them, so even rounds use small
        // coordinates on both sides of zero, while extreme coordinates remain only in odd rounds.
        if (n % 2 == 0) x = int(rng() % 200) - 100, y = int(rng() % 200) - 100;
        int fx = x, fy = y, rx = x, ry = y;
        mixer.changeCoorByOrientation(&fx, &fy, W, H, code);
        reference::changeCoorByOrientation(&rx, &ry, W, H, code);
        ASSERT_EQ(fx, rx) << "code " << code << " (" << x << ", " << y << ") W " << W << " H " << H;
        ASSERT_EQ(fy, ry) << "code " << code << " (" << x << ", " << y << ") W " << W << " H " << H;
    }
}

}  // namespace
