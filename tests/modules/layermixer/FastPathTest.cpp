// The clipped, vectorised paths against the point-by-point reference, byte
// for byte, on random cases, for every instruction set this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "RandomPixels.h"
#include "ReferenceCompositor.h"
#include "modules/layermixer/CompositeSpans.h"
#include "modules/layermixer/LayerMixer.h"
#include "modules/layermixer/SpanKernels.h"

using layermixer::PixelMemory;
using layermixer::SpanKernels;

namespace {

// The scalar and SSE2 sets are listed unconditionally. The AVX2 set is added only after the
// processor check, because running its instructions on a processor without them would end the
// whole test program.
std::vector<const SpanKernels*> kernelSets() {
    std::vector<const SpanKernels*> sets{&layermixer::ScalarKernels(), &layermixer::Sse2Kernels()};
    if (layermixer::Avx2Supported()) sets.push_back(&layermixer::Avx2Kernels());
    return sets;
}

class FastPath : public ::testing::TestWithParam<const SpanKernels*> {};

// A position that puts the source partly or wholly outside the destination,
// sometimes near the ends of the 32-bit range.
int randomPosition(std::mt19937& rng, int extent) {
    switch (rng() % 8) {
        // Adding a width to such a position leaves the 32-bit range: INT_MAX - 10 plus 40 does not
        // fit in an int. Clipping has to cope with that without drawing at a wrapped place.
        case 0: return INT_MAX - randomIn(rng, 0, 2 * extent);
        case 1: return INT_MIN + randomIn(rng, 0, 2 * extent);
        // The extent is the longest side involved, so these positions range from just outside one
        // edge, through every kind of overlap, to just outside the opposite edge.
        default: return randomIn(rng, -extent - 8, extent + 8);
    }
}

// The opacity clamped to 0..1 and scaled to the channel range of the format,
// truncated, as the per-pixel rule works it out.
int scaleFor(int bpp, float alpha) {
    // For opacity 0.5 the result is 32767 with 8-byte pixels (from 32767.5) and 127 with 4-byte
    // ones (from 127.5). Rounding instead of truncating would give the kernels another factor than
    // the reference uses.
    const float clamped = std::min(std::max(alpha, 0.0f), 1.0f);
    return bpp == 8 ? int(clamped * 65535.0f) : int(clamped * 255.0f);
}

int randomBpp(std::mt19937& rng) {
    // Six of the eight entries are the sizes that get drawn. Sizes 3 and 16 turn up in a quarter
    // of the draws, to show that both sides treat an unhandled size alike.
    static const int kSizes[] = {4, 8, 4, 8, 4, 8, 3, 16};
    return kSizes[rng() % 8];
}

// Draws a random case, composites it once through the kernels and once through the reference, and
// compares the whole destination. Pixels outside the overlap are compared too, so a stray write
// inside the buffer fails as well.
TEST_P(FastPath, CompositeBufferMatchesTheReference) {
    const SpanKernels& kernels = *GetParam();
    // The fixed seed repeats the same sequence of cases on each run, so the case number in a
    // failure message is enough to find it again.
    std::mt19937 rng(20240601);
    for (int n = 0; n < 3000; ++n) {
        // One case in ten is large, so that long runs are met as well, while the other cases keep
        // 3000 rounds quick.
        const bool large = n % 10 == 0;
        const int maxSide = large ? 300 : 40;
        const int dw = randomIn(rng, 1, maxSide), dh = randomIn(rng, 1, large ? 120 : 40);
        const int sw = randomIn(rng, 1, maxSide), sh = randomIn(rng, 1, large ? 120 : 40);
        const int dbpp = randomBpp(rng), sbpp = randomBpp(rng);
        const int extent = std::max(std::max(dw, dh), std::max(sw, sh));
        const int nX = randomPosition(rng, extent), nY = randomPosition(rng, extent);
        const float alpha = randomOpacity(rng);
        const int code = randomOrientation(rng);

        std::vector<uint8_t> src = randomPixels(sw, sh, sbpp, rng);
        std::vector<uint8_t> fast = randomPixels(dw, dh, dbpp, rng);
        // Copied after the random fill: both paths must start from the same destination, since
        // blending reads it.
        std::vector<uint8_t> slow = fast;
        const std::vector<uint8_t> srcBefore = src;

        layermixer::CompositeBuffer({fast.data(), dw, dh, dbpp}, {src.data(), sw, sh, sbpp}, nX, nY, alpha, code, kernels);
        reference::CompositeBuffer(slow.data(), dw, dh, dbpp, src.data(), sw, sh, sbpp, nX, nY, alpha, code);

        ASSERT_EQ(fast, slow) << "case " << n << ": dst " << dw << "x" << dh << "x" << dbpp << " src " << sw << "x"
                              << sh << "x" << sbpp << " at (" << nX << ", " << nY << ") alpha " << alpha
                              << " code " << code;
        // The source is input only, and a kernel that wrote to it would not show in the
        // destination.
        ASSERT_EQ(src, srcBefore);
    }
}

TEST_P(FastPath, FullScreenLayersAtEachOrientation) {
    const SpanKernels& kernels = *GetParam();
    std::mt19937 rng(5);
    for (int dbpp : {4, 8})
        for (int sbpp : {4, 8})
            for (int code = 1; code <= 8; ++code) {
                // Odd sides, 256 + 1 and 128 + 3, leave a remainder after any power-of-two block,
                // so the tail of each row is drawn too.
                const int dw = 257, dh = 131;
                // Codes 5 to 8 swap the axes. The source is then 131 wide and 257 high, which
                // turned covers the 257 by 131 destination.
                std::vector<uint8_t> src = randomPixels(code >= 5 ? dh : dw, code >= 5 ? dw : dh, sbpp, rng);
                const int sw = code >= 5 ? dh : dw, sh = code >= 5 ? dw : dh;
                // Full opacity and a partial one, because a kernel may treat them differently.
                for (float alpha : {0.5f, 1.0f}) {
                    std::vector<uint8_t> fast = randomPixels(dw, dh, dbpp, rng), slow = fast;
                    layermixer::CompositeBuffer({fast.data(), dw, dh, dbpp}, {src.data(), sw, sh, sbpp}, 0, 0, alpha,
                                                code, kernels);
                    reference::CompositeBuffer(slow.data(), dw, dh, dbpp, src.data(), sw, sh, sbpp, 0, 0, alpha, code);
                    ASSERT_EQ(fast, slow) << dbpp << "/" << sbpp << " code " << code << " alpha " << alpha;
                }
            }
}

TEST_P(FastPath, FillDisplayRectMatchesBarBlendReference) {
    const SpanKernels& kernels = *GetParam();
    std::mt19937 rng(99);
    for (int n = 0; n < 4000; ++n) {
        const int w = randomIn(rng, 1, n % 10 == 0 ? 200 : 30), h = randomIn(rng, 1, n % 10 == 0 ? 100 : 30);
        const int bpp = randomBpp(rng);
        const int extent = std::max(w, h);
        const int left = randomPosition(rng, extent), top = randomPosition(rng, extent);
        // Widths and heights from -3 take in empty and negative rectangles, which must leave the
        // buffer as it was.
        const int bw = randomIn(rng, -3, 2 * extent), bh = randomIn(rng, -3, 2 * extent);
        uint64_t colour = uint64_t(rng()) << 32 | rng();
        // Clears the colour's own alpha, which is the top 16 bits for 8-byte pixels and bits 24 to
        // 31 for the others. The next step may set the same bits and then wins, so about 3 cases
        // in 16 are fully transparent and 1 in 4 opaque.
        if (rng() % 4 == 0) colour &= bpp == 8 ? 0x0000FFFFFFFFFFFFull : 0xFFFFFFFF00FFFFFFull;
        if (rng() % 4 == 0) colour |= bpp == 8 ? 0xFFFF000000000000ull : 0xFF000000ull;
        const float alpha = randomOpacity(rng);
        const int code = randomOrientation(rng);

        std::vector<uint8_t> fast = randomPixels(w, h, bpp, rng), slow = fast;
        // This entry takes the opacity already scaled to an integer, while the reference takes the
        // float, so scaleFor has to follow the reference's rule exactly.
        layermixer::FillDisplayRect({fast.data(), w, h, bpp}, left, top, bw, bh, colour, scaleFor(bpp, alpha), code,
                                    kernels);
        reference::BarBlend(slow.data(), left, top, bw, bh, w, h, colour, alpha, code, bpp);
        ASSERT_EQ(fast, slow) << "case " << n << ": " << w << "x" << h << "x" << bpp << " rect (" << left << ", "
                              << top << ", " << bw << ", " << bh << ") code " << code;
    }
}

// Every run kernel (each pair of formats, forwards and backwards) on short
// runs, and on long ones whose first pixels come before the first
// vector-aligned one.
TEST_P(FastPath, RunKernelsMatchThePerPixelRuleAtEveryLengthAndOffset) {
    const SpanKernels& kernels = *GetParam();
    std::mt19937 rng(17);
    // -1 is clamped to 0. With 4-byte pixels 0.001 truncates to 0 and 0.999 to 254; with 8-byte
    // pixels they give 65 and 65469.
    const float opacities[] = {-1.0f, 0.001f, 0.5f, 0.999f, 1.0f};
    std::vector<size_t> lengths;
    for (size_t n = 0; n < 40; ++n) lengths.push_back(n);
    // The longer lengths lie on and next to multiples of 8 and 64, where a main loop ends and its
    // tail begins.
    for (size_t n : {63, 64, 65, 71, 72, 130, 255, 256, 257}) lengths.push_back(n);
    for (int dbpp : {4, 8})
        for (int sbpp : {4, 8})
            for (bool backwards : {false, true})
                for (float alpha : opacities)
                    for (size_t length : lengths)
                        for (size_t offset = 0; offset < 9; ++offset) {
                            // A backwards run starts at its last source pixel.
                            std::vector<uint8_t> src(size_t(sbpp) * (length + offset + 1));
                            // The source has one pixel more than offset + length, because a
                            // backwards run starts at index offset + length.
                            fillRandomPixels(src, sbpp, rng);
                            std::vector<uint8_t> fast(size_t(dbpp) * (length + offset));
                            fillRandomPixels(fast, dbpp, rng);
                            std::vector<uint8_t> slow = fast;
                            // With offset 2 and length 3 the destination pixels are 2, 3 and 4. A
                            // forwards run reads source pixels 2, 3 and 4, a backwards one 5, 4
                            // and 3.
                            const size_t first = backwards ? offset + length : offset;
                            const int d = scaleFor(dbpp, alpha);
                            kernels.run(dbpp, sbpp, backwards)(fast.data() + offset * dbpp, src.data() + first * sbpp,
                                                               length, d);
                            for (size_t k = 0; k < length; ++k) {
                                const size_t from = backwards ? first - k : first + k;
                                uint64_t c = reference::ColorConverter(&src[from * sbpp], dbpp, sbpp);
                                reference::Blend(&slow[(offset + k) * dbpp], c, alpha, dbpp);
                            }
                            // The pixels before the offset are part of the comparison, so a kernel
                            // that steps back to an aligned address and writes there is caught.
                            ASSERT_EQ(fast, slow) << dbpp << "/" << sbpp << (backwards ? " backwards" : " forwards")
                                                  << " length " << length << " offset " << offset << " alpha "
                                                  << alpha;
                        }
}

// Every transposing kernel (each pair of formats, the source walked either
// way along both axes) on regions that end inside and on the edges of
// vector blocks and of tiles.
TEST_P(FastPath, TransposedKernelsMatchThePerPixelRuleAcrossBlockAndTileEdges) {
    const SpanKernels& kernels = *GetParam();
    std::mt19937 rng(23);
    // The sides fall on and around 4, 8, 16 and 32, and 130 and 257 go past larger powers of two.
    // Width and height vary separately, so each kind of edge meets each other kind.
    const size_t sides[] = {1, 3, 4, 7, 8, 9, 16, 17, 31, 32, 33, 130, 257};
    const float opacities[] = {0.25f, 1.0f};
    for (int dbpp : {4, 8})
        for (int sbpp : {4, 8})
            for (int columnSign : {1, -1})
                for (int rowSign : {1, -1})
                    for (size_t width : sides)
                        for (size_t height : sides) {
                            // Destination (c, r) takes source pixel (r, c) of a source
                            // `height` pixels wide and `width` high, walked from the
                            // corner that the signs start at.
                            const size_t pad = 3;
                            // Three spare pixels per row make the row stride differ from the
                            // region's width, in the source and in the destination alike. A kernel
                            // that took one for the other would read or write the wrong pixels.
                            const size_t srcWidth = height + pad, srcHeight = width;
                            std::vector<uint8_t> src = randomPixels(int(srcWidth), int(srcHeight), sbpp, rng);
                            const size_t dstWidth = width + pad;
                            std::vector<uint8_t> fast = randomPixels(int(dstWidth), int(height), dbpp, rng);
                            std::vector<uint8_t> slow = fast;
                            // One opacity is drawn per region instead of looping over both; there
                            // are already 4 format pairs, 4 sign pairs and 169 sizes, 2704 regions
                            // in all.
                            const float alpha = opacities[rng() % 2];
                            // One destination column further is one source row further, and one
                            // destination row is one source pixel. For a region 4 wide and 3 high
                            // with 4-byte pixels, the source is 6 pixels wide, so the steps are 24
                            // and 4 bytes, with their signs.
                            const ptrdiff_t perColumn = columnSign * ptrdiff_t(srcWidth) * sbpp;
                            const ptrdiff_t perRow = rowSign * sbpp;
                            const size_t firstColumn = rowSign > 0 ? 0 : height - 1;
                            const size_t firstRow = columnSign > 0 ? 0 : width - 1;
                            // In that region with both signs negative, the start is source row 3,
                            // column 2, at byte 80. The last point, c = 3 and r = 2, is then at 80
                            // - 72 - 8 = 0, so the walk stays within the source.
                            const uint8_t* origin = &src[(firstRow * srcWidth + firstColumn) * size_t(sbpp)];
                            // Dividing by 8 turns the pixel sizes 4 and 8 into the table indices 0
                            // and 1.
                            kernels.transposed[dbpp / 8][sbpp / 8](fast.data(), ptrdiff_t(dstWidth) * dbpp, origin,
                                                                    perColumn, perRow, width, height,
                                                                    scaleFor(dbpp, alpha));
                            for (size_t r = 0; r < height; ++r)
                                for (size_t c = 0; c < width; ++c) {
                                    const uint8_t* from = origin + ptrdiff_t(c) * perColumn + ptrdiff_t(r) * perRow;
                                    reference::Blend(&slow[(r * dstWidth + c) * size_t(dbpp)],
                                                     reference::ColorConverter(from, dbpp, sbpp), alpha, dbpp);
                                }
                            ASSERT_EQ(fast, slow) << dbpp << "/" << sbpp << " " << width << "x" << height
                                                  << " signs " << columnSign << ", " << rowSign << " alpha "
                                                  << alpha;
                        }
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, FastPath, ::testing::ValuesIn(kernelSets()),
                         [](const ::testing::TestParamInfo<const SpanKernels*>& info) {
                             // The set's name becomes part of the test name, so it has to be
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param->name);
                         });

// Goes through the public operation, which takes raw memory and a float opacity and is given no
// kernel set here.
TEST(BarBlend, MatchesTheReferenceThroughTheMemberOperation) {
    LayerMixer mixer;
    std::mt19937 rng(4);
    for (int n = 0; n < 2000; ++n) {
        const int w = randomIn(rng, 1, 50), h = randomIn(rng, 1, 50), bpp = n % 2 ? 4 : 8;
        const int left = randomIn(rng, -60, 60), top = randomIn(rng, -60, 60);
        const int bw = randomIn(rng, -2, 80), bh = randomIn(rng, -2, 80);
        const uint64_t colour = uint64_t(rng()) << 32 | rng();
        const float alpha = randomOpacity(rng);
        const int code = randomOrientation(rng);
        std::vector<uint8_t> fast = randomPixels(w, h, bpp, rng), slow = fast;
        mixer.BarBlend(fast.data(), left, top, bw, bh, w, h, colour, alpha, code, bpp);
        reference::BarBlend(slow.data(), left, top, bw, bh, w, h, colour, alpha, code, bpp);
        ASSERT_EQ(fast, slow) << "case " << n;
    }
}

TEST(BarBlend, NothingForNullMemoryOrEmptySizes) {
    LayerMixer mixer;
    // The sizes are valid here, so the null pointer alone must stop the drawing; reaching the next
    // line is the check.
    mixer.BarBlend(nullptr, 0, 0, 5, 5, 10, 10, 0xFFFFFFFF, 1.0f, 1, 4);
    std::vector<uint8_t> pixels(10 * 10 * 4, 0x33);
    const std::vector<uint8_t> before = pixels;
    for (auto size : {std::pair<int, int>{0, 5}, {5, 0}, {-1, 5}, {5, -7}, {INT_MIN, INT_MIN}}) {
        mixer.BarBlend(pixels.data(), 0, 0, size.first, size.second, 10, 10, 0xFFFFFFFF, 1.0f, 1, 4);
        EXPECT_EQ(pixels, before);
    }
    // Wholly outside, on every side.
    for (auto at : {std::pair<int, int>{-5, 0}, {10, 0}, {0, -5}, {0, 10}}) {
        // Each rectangle only touches the buffer from outside: at x = -5 a width of 5 ends at
        // column -1, and x = 10 is one past the last column. A clip that is off by one would
        // colour an edge.
        mixer.BarBlend(pixels.data(), at.first, at.second, 5, 5, 10, 10, 0xFFFFFFFF, 1.0f, 1, 4);
        EXPECT_EQ(pixels, before);
    }
}

TEST(BarBlend, MirroredColumnZeroIsNeverReached) {
    // Code 2 on a 10-wide buffer: display x 0 maps to buffer x 10 (outside),
    // display x 9 to buffer x 1; buffer column 0 stays as it was.
    LayerMixer mixer;
    std::vector<uint8_t> pixels(10 * 2 * 4, 0);
    mixer.BarBlend(pixels.data(), 0, 0, 10, 2, 10, 2, 0xFFFFFFFF, 1.0f, 2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) {
            // The buffer starts at zero and the colour is opaque, so the fourth byte, the alpha,
            // tells touched pixels from untouched ones.
            const uint8_t* p = &pixels[size_t(y * 10 + x) * 4];
            EXPECT_EQ(p[3], x == 0 ? 0 : 255) << "buffer x " << x;
        }
}

}  // namespace
