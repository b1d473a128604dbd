// The two compositing operations on image buffers: the order of the buffer
// calls, the ways out without drawing, and the drawn pixels against the
// reference.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RandomPixels.h"
#include "ReferenceCompositor.h"
#include "TestImageBuffer.h"
#include "modules/layermixer/LayerMixer.h"

namespace {

using Calls = std::vector<std::string>;

const Calls kNoCalls{};

void randomise(TestImageBuffer& buffer, std::mt19937& rng, int bpp) { fillRandomPixels(buffer.pixels, bpp, rng); }

// Copies the pixel's bytes into the low end of a zeroed 64-bit value, so 4-byte pixels have 0 in
// the upper half and both sizes can be compared as numbers. On a little-endian processor the alpha
// is then the top byte of 4, or the top 16 bits of 8.
uint64_t pixelAt(const TestImageBuffer& b, int x, int y, int bpp) {
    uint64_t v = 0;
    std::memcpy(&v, &b.pixels[(size_t(y) * size_t(b.width()) + size_t(x)) * size_t(bpp)], size_t(bpp));
    return v;
}

// A new reference to the region tuple (l, t, w, h, angle).
PyObject* region(int l, int t, int w, int h, double angle = 0.0) {
    return Py_BuildValue("(iiiid)", l, t, w, h, angle);
}

// ---- CompositeWithBuffer ----

TEST(CompositeWithBuffer, CallsTheBuffersInOrder) {
    LayerMixer mixer;
    TestImageBuffer dst(8, 8, 4), src(4, 4, 4);
    mixer.CompositeWithBuffer(&dst, &src, 1, 1, 0, 1.0f, 1);
    EXPECT_EQ(dst.calls, (Calls{"GetBytePerPixel", "LockBuffer", "UnlockBuffer"}));
    EXPECT_EQ(src.calls, (Calls{"GetBytePerPixel", "LockBuffer", "UnlockBuffer"}));
    // The count of open locks must be back at zero, which the call log alone does not say for each
    // buffer.
    EXPECT_EQ(dst.locks, 0);
    EXPECT_EQ(src.locks, 0);
}

TEST(CompositeWithBuffer, InterleavedOrderAcrossBothBuffers) {
    // One buffer as both: the calls are dst bpp, src bpp, src lock, dst lock,
    // dst unlock, src unlock.
    LayerMixer mixer;
    TestImageBuffer both(4, 4, 4);
    mixer.CompositeWithBuffer(&both, &both, 0, 0, 0, 1.0f, 1);
    EXPECT_EQ(both.calls, (Calls{"GetBytePerPixel", "GetBytePerPixel", "LockBuffer", "LockBuffer", "UnlockBuffer",
                                 "UnlockBuffer"}));
}

TEST(CompositeWithBuffer, NoNeedTouchesNoBuffer) {
    LayerMixer mixer;
    TestImageBuffer dst(4, 4, 4), src(4, 4, 4);
    // Negative zero compares equal to zero, but NaN compares equal to nothing, so it needs a
    // condition of its own. In all three cases not even the pixel size may be asked for.
    for (float alpha : {0.0f, -0.0f, std::nanf("")}) {
        mixer.CompositeWithBuffer(&dst, &src, 0, 0, 0, alpha, 1);
        EXPECT_EQ(dst.calls, kNoCalls);
        EXPECT_EQ(src.calls, kNoCalls);
    }
    mixer.CompositeWithBuffer(nullptr, &src, 0, 0, 0, 1.0f, 1);
    mixer.CompositeWithBuffer(&dst, nullptr, 0, 0, 0, 1.0f, 1);
    EXPECT_EQ(dst.calls, kNoCalls);
    EXPECT_EQ(src.calls, kNoCalls);
}

// A failed lock must not be paired with an unlock, and the other buffer must still be released if
// its lock succeeded.
TEST(CompositeWithBuffer, NoDataUnlocksOnlyWhatGaveMemory) {
    LayerMixer mixer;
    std::mt19937 rng(1);
    struct Case {
        bool dstLockable, srcLockable;
        Calls dstCalls, srcCalls;
    };
    // Both locks are tried whatever the first one gives. The source is locked first, yet in the
    // first row, where it fails, the destination is still locked and then unlocked.
    const Case cases[] = {
        {true, false, {"GetBytePerPixel", "LockBuffer", "UnlockBuffer"}, {"GetBytePerPixel", "LockBuffer"}},
        {false, true, {"GetBytePerPixel", "LockBuffer"}, {"GetBytePerPixel", "LockBuffer", "UnlockBuffer"}},
        {false, false, {"GetBytePerPixel", "LockBuffer"}, {"GetBytePerPixel", "LockBuffer"}},
    };
    for (const Case& c : cases) {
        TestImageBuffer dst(4, 4, 4), src(4, 4, 4);
        randomise(dst, rng, 4);
        randomise(src, rng, 4);
        const auto before = dst.pixels;
        dst.lockable = c.dstLockable;
        src.lockable = c.srcLockable;
        mixer.CompositeWithBuffer(&dst, &src, 0, 0, 0, 1.0f, 1);
        EXPECT_EQ(dst.calls, c.dstCalls);
        EXPECT_EQ(src.calls, c.srcCalls);
        EXPECT_EQ(dst.pixels, before);
        EXPECT_EQ(dst.locks, 0);
        EXPECT_EQ(src.locks, 0);
    }
}

TEST(CompositeWithBuffer, DrawsWhatTheReferenceDraws) {
    LayerMixer mixer;
    std::mt19937 rng(77);
    for (int n = 0; n < 400; ++n) {
        // The two conditions run at different rates, so four rounds in a row cover each pairing:
        // destination 4, 4, 8, 8 with source 8, 4, 8, 4.
        const int dbpp = n % 4 < 2 ? 4 : 8, sbpp = n % 2 ? 4 : 8;
        TestImageBuffer dst(randomIn(rng, 1, 70), randomIn(rng, 1, 70), dbpp);
        TestImageBuffer src(randomIn(rng, 1, 90), randomIn(rng, 1, 90), sbpp);
        randomise(dst, rng, dbpp);
        randomise(src, rng, sbpp);
        const int nX = randomIn(rng, -100, 80), nY = randomIn(rng, -100, 80);
        const float alpha = randomOpacity(rng);
        const int code = randomOrientation(rng);
        std::vector<uint8_t> expected = dst.pixels;
        // At zero opacity the operation leaves before it draws, so the expected pixels stay the
        // initial ones and the reference is not run.
        if (alpha != 0.0f)
            reference::CompositeBuffer(expected.data(), dst.width(), dst.height(), dbpp, src.pixels.data(), src.width(),
                                       src.height(), sbpp, nX, nY, alpha, code);
        // The reference has no counterpart to the argument 12345, so equal pixels also show that
        // its value does not affect the drawing.
        mixer.CompositeWithBuffer(&dst, &src, nX, nY, 12345, alpha, code);
        ASSERT_EQ(dst.pixels, expected) << "case " << n;
    }
}

TEST(CompositeWithBuffer, OneBufferAsBothKeepsThePerPixelOrder) {
    // Source pixels already overwritten as destination pixels are read as
    // they are then, as when every point is handled in row order.
    LayerMixer mixer;
    std::mt19937 rng(8);
    for (int n = 0; n < 200; ++n) {
        const int bpp = n % 2 ? 4 : 8;
        TestImageBuffer both(randomIn(rng, 1, 30), randomIn(rng, 1, 30), bpp);
        randomise(both, rng, bpp);
        const int nX = randomIn(rng, -3, 3), nY = randomIn(rng, -3, 3), code = randomOrientation(rng);
        const float alpha = randomOpacity(rng);
        std::vector<uint8_t> expected = both.pixels;
        if (alpha != 0.0f)
            reference::CompositeBuffer(expected.data(), both.width(), both.height(), bpp, expected.data(), both.width(),
                                       both.height(), bpp, nX, nY, alpha, code);
        mixer.CompositeWithBuffer(&both, &both, nX, nY, 0, alpha, code);
        ASSERT_EQ(both.pixels, expected) << "case " << n;
    }
}

TEST(CompositeWithBuffer, OnlyTheOverlapChanges) {
    LayerMixer mixer;
    TestImageBuffer dst(10, 10, 4), src(30, 30, 4);
    std::memset(src.pixels.data(), 0xFF, src.pixels.size());
    // The 30 by 30 source starts at (-25, -26), which leaves 30 - 25 = 5 columns and 30 - 26 = 4
    // rows inside the destination. The colour channels of white come out as 0xFE there, not 0xFF,
    // while the alpha is 0xFF.
    mixer.CompositeWithBuffer(&dst, &src, -25, -26, 0, 1.0f, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(pixelAt(dst, x, y, 4), x < 5 && y < 4 ? 0xFFFEFEFEu : 0u) << x << "," << y;
}

TEST(CompositeWithBuffer, UnhandledPixelSizesRunThroughAndDrawNothing) {
    LayerMixer mixer;
    std::mt19937 rng(2);
    // Each pair has at least one size that is not drawn, on either side. The locks are still taken
    // and released, so the call log is the same as for a drawn case.
    for (auto sizes : {std::pair<int, int>{3, 4}, {4, 3}, {16, 8}, {8, 2}}) {
        TestImageBuffer dst(6, 6, sizes.first), src(6, 6, sizes.second);
        randomise(dst, rng, sizes.first);
        randomise(src, rng, sizes.second);
        const auto before = dst.pixels;
        mixer.CompositeWithBuffer(&dst, &src, 0, 0, 0, 1.0f, 1);
        EXPECT_EQ(dst.pixels, before);
        EXPECT_EQ(dst.calls, (Calls{"GetBytePerPixel", "LockBuffer", "UnlockBuffer"}));
    }
}

// ---- CompositeWithSetting ----

struct SettingCase {
    int w, h, bpp;
    reference::Region region;
    int offset, thickness;
    uint64_t colour;
    float alpha;
    int shadow, code, bar, horizontal;
};

// Draws one case through the operation and through the reference from the same random pixels. The
// buffer is locked before its pixel size is asked for, the other way round from
// CompositeWithBuffer. A failed ASSERT ends only this helper, so the caller's loop goes on to its
// next case.
void expectSettingMatchesReference(const SettingCase& c, std::mt19937& rng, const char* what) {
    LayerMixer mixer;
    TestImageBuffer buffer(c.w, c.h, c.bpp);
    randomise(buffer, rng, c.bpp);
    std::vector<uint8_t> expected = buffer.pixels;
    reference::CompositeSetting(expected.data(), c.w, c.h, c.bpp, c.region, c.offset, c.thickness, c.colour, c.alpha,
                                c.shadow, c.code, c.bar, c.horizontal);
    // The angle of 0.5 is in the tuple but not in the reference's region, so it must have no
    // influence on the pixels.
    PyObject* setting = region(c.region.nLeft, c.region.nTop, c.region.nWidth, c.region.nHeight, 0.5);
    mixer.CompositeWithSetting(&buffer, setting, c.offset, c.thickness, c.colour, c.alpha, c.shadow, c.code, c.bar,
                               c.horizontal);
    Py_DECREF(setting);
    ASSERT_EQ(buffer.pixels, expected) << what;
    ASSERT_EQ(buffer.calls, (Calls{"LockBuffer", "GetBytePerPixel", "UnlockBuffer"}));
}

TEST(CompositeWithSetting, BarsAndFramesMatchTheReference) {
    std::mt19937 rng(31);
    for (int n = 0; n < 3000; ++n) {
        SettingCase c;
        c.w = randomIn(rng, 1, n % 10 == 0 ? 160 : 40);
        c.h = randomIn(rng, 1, n % 10 == 0 ? 90 : 40);
        c.bpp = n % 2 ? 4 : 8;
        c.region = {randomIn(rng, -20, 40), randomIn(rng, -20, 40), randomIn(rng, -5, 50), randomIn(rng, -5, 50)};
        // A zero width or height is made common because it has a meaning of its own: the bar then
        // takes its length from the buffer, as the whole-buffer case below shows.
        if (rng() % 3 == 0) c.region.nWidth = 0;
        if (rng() % 3 == 0) c.region.nHeight = 0;
        c.offset = randomIn(rng, -5, 15);
        c.thickness = randomIn(rng, -2, 12);
        // Zero thickness, like zero opacity further down, makes the operation return before it
        // locks, and the helper expects a lock. Negative thickness stays in, since it still locks
        // and then draws nothing.
        if (c.thickness == 0) c.thickness = 1;
        c.colour = uint64_t(rng()) << 32 | rng();
        if (rng() % 4 == 0) c.colour &= 0xFFFFFFFF00FFFFFFull;  // colour alpha 0
        if (rng() % 4 == 0) c.colour |= 0xFF000000ull;
        c.alpha = randomOpacity(rng);
        if (c.alpha == 0.0f) c.alpha = 0.75f;
        c.shadow = rng() % 3 == 0 ? 0 : randomIn(rng, -6, 6);
        c.code = randomOrientation(rng);
        c.bar = rng() % 2;
        c.horizontal = rng() % 2;
        expectSettingMatchesReference(c, rng, ("case " + std::to_string(n)).c_str());
    }
}

TEST(CompositeWithSetting, ExtremeGeometryWrapsAsThirtyTwoBitArithmetic) {
    std::mt19937 rng(6);
    // Sums with these values leave the 32-bit range and must wrap as in the reference: INT_MAX - 3
    // plus 5 becomes INT_MIN + 1.
    const int big[] = {INT_MAX, INT_MAX - 3, INT_MIN, INT_MIN + 5, -1};
    for (int n = 0; n < 300; ++n) {
        SettingCase c{randomIn(rng, 1, 20), randomIn(rng, 1, 20), n % 2 ? 4 : 8,
                      {big[rng() % 5], big[rng() % 5], randomIn(rng, 0, 30), randomIn(rng, 0, 30)},
                      big[rng() % 5], randomIn(rng, 1, 5), 0xC0804020, 1.0f, big[rng() % 5], randomOrientation(rng),
                      int(rng() % 2), int(rng() % 2)};
        // Bringing the position back near the buffer in some rounds, and the offset in others,
        // lets one extreme value act without the rest, so that part of the shape may still be
        // visible.
        if (n % 3 == 0) c.region.nLeft = randomIn(rng, -5, 5), c.region.nTop = randomIn(rng, -5, 5);
        if (n % 4 == 0) c.offset = randomIn(rng, -5, 5);
        expectSettingMatchesReference(c, rng, ("case " + std::to_string(n)).c_str());
    }
}

TEST(CompositeWithSetting, NoNeedTouchesNoBuffer) {
    LayerMixer mixer;
    TestImageBuffer buffer(4, 4, 4);
    // Zero thickness, zero opacity, a NaN opacity and a missing buffer are tried in turn. The null
    // region is not the cause, because other cases draw with one.
    mixer.CompositeWithSetting(&buffer, nullptr, 0, 0, 0xFFFFFFFF, 1.0f, 0, 1, 1, 1);
    mixer.CompositeWithSetting(&buffer, nullptr, 0, 2, 0xFFFFFFFF, 0.0f, 0, 1, 1, 1);
    mixer.CompositeWithSetting(&buffer, nullptr, 0, 2, 0xFFFFFFFF, std::nanf(""), 0, 1, 1, 1);
    mixer.CompositeWithSetting(nullptr, nullptr, 0, 2, 0xFFFFFFFF, 1.0f, 0, 1, 1, 1);
    EXPECT_EQ(buffer.calls, kNoCalls);
    EXPECT_EQ(buffer.pixels, std::vector<uint8_t>(4 * 4 * 4, 0));
}

TEST(CompositeWithSetting, NoDataLocksOnly) {
    LayerMixer mixer;
    TestImageBuffer buffer(4, 4, 4);
    buffer.lockable = false;
    mixer.CompositeWithSetting(&buffer, nullptr, 0, 2, 0xFFFFFFFF, 1.0f, 0, 1, 1, 1);
    // Without memory there is nothing to unlock, and the pixel size is not asked for either.
    EXPECT_EQ(buffer.calls, (Calls{"LockBuffer"}));
}

TEST(CompositeWithSetting, NegativeThicknessLocksAndDrawsNothing) {
    LayerMixer mixer;
    // Frame and bar are both tried, with a shadow, since each has its own geometry that a negative
    // thickness could turn into a visible shape.
    for (int bar : {0, 1}) {
        TestImageBuffer buffer(6, 6, 4);
        mixer.CompositeWithSetting(&buffer, nullptr, 0, -3, 0xFFFFFFFF, 1.0f, 2, 1, bar, 1);
        EXPECT_EQ(buffer.calls, (Calls{"LockBuffer", "GetBytePerPixel", "UnlockBuffer"}));
        EXPECT_EQ(buffer.pixels, std::vector<uint8_t>(6 * 6 * 4, 0));
    }
}

TEST(CompositeWithSetting, WholeBufferHorizontalBarAtTheTop) {
    LayerMixer mixer;
    TestImageBuffer buffer(7, 5, 4);
    PyObject* setting = region(0, 0, 0, 0);
    mixer.CompositeWithSetting(&buffer, setting, 0, 2, 0xFF0000FF, 1.0f, 0, 1, 1, 1);
    Py_DECREF(setting);
    // Zero width spans all 7 columns, and a thickness of 2 at offset 0 covers rows 0 and 1. The
    // full channel 0xFF comes out as 0xFE, the empty ones stay 0.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(pixelAt(buffer, x, y, 4), y < 2 ? 0xFF0000FEu : 0u) << x << "," << y;
}

TEST(CompositeWithSetting, OrientationSixBarLengthsFollowTheDisplay) {
    // On a 12 × 5 buffer at code 6 the display is 5 wide and 12 high. Bars
    // one pixel in from the edge: the horizontal one covers display columns
    // 0 to 4, of which column 0 maps to buffer row 5, just outside; the
    // vertical one covers all 12 display rows.
    LayerMixer mixer;
    for (int horizontal : {1, 0}) {
        TestImageBuffer buffer(12, 5, 4);
        mixer.CompositeWithSetting(&buffer, nullptr, 1, 1, 0xFFFFFFFF, 1.0f, 0, 6, 1, horizontal);
        int touched = 0;
        // Looks at the alpha byte of each pixel, the fourth of four; the buffer starts at zero, so
        // any other value means the pixel was drawn.
        for (size_t p = 3; p < buffer.pixels.size(); p += 4) touched += buffer.pixels[p] != 0;
        EXPECT_EQ(touched, horizontal ? 4 : 12);
    }
}

TEST(CompositeWithSetting, ShadowAlphaOfAnOpaqueFullOpacityShadow) {
    // 4 bytes: (127 × 255) >> 8 = 126. 8 bytes: (32767 × 65280) >> 16 = 32639.
    LayerMixer mixer;
    for (int bpp : {4, 8}) {
        TestImageBuffer buffer(10, 10, bpp);
        // Colour alpha 0: only the shadow shows, three rows below the bar.
        mixer.CompositeWithSetting(&buffer, nullptr, 1, 2, 0x00FFFFFF, 1.0f, 3, 1, 1, 1);
        for (int y = 0; y < 10; ++y) {
            // The bar itself would cover rows 1 and 2, so a shadow of 3 lands on rows 4 and 5. The
            // shifts put the alpha in the top byte of a 4-byte pixel or the top 16 bits of an
            // 8-byte one, with black below.
            const uint64_t want = y >= 4 && y < 6 ? (bpp == 4 ? 126ull << 24 : 32639ull << 48) : 0;
            for (int x = 0; x < 10; ++x) ASSERT_EQ(pixelAt(buffer, x, y, bpp), want) << bpp << " " << x << "," << y;
        }
    }
}

TEST(CompositeWithSetting, NegativeShadowMovesUpAndLeft) {
    LayerMixer mixer;
    TestImageBuffer buffer(10, 10, 4);
    PyObject* setting = region(4, 0, 0, 0);
    // The region gives only a left edge of 4, the offset adds 2, and the last argument, 0, makes
    // the bar vertical.
    mixer.CompositeWithSetting(&buffer, setting, 2, 1, 0x00FFFFFF, 1.0f, -3, 1, 1, 0);
    Py_DECREF(setting);
    // Vertical bar at x = 4 + 2; its shadow three columns left, at x = 3.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(pixelAt(buffer, x, 5, 4) >> 24, x == 3 ? 126u : 0u) << x;
}

TEST(CompositeWithSetting, FrameWithoutSideEdges) {
    // FH = 6, 2 × (a + b) = 6: only the top and bottom edges are drawn.
    LayerMixer mixer;
    TestImageBuffer buffer(10, 6, 4);
    mixer.CompositeWithSetting(&buffer, nullptr, 1, 2, 0xFFFFFFFF, 1.0f, 0, 1, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // With offset 1 and thickness 2 the top edge takes rows 1 and 2 and the bottom edge
            // rows 3 and 4. They meet, so no row is left for the sides, and the outer pixel all
            // round stays empty.
            const bool edge = x >= 1 && x < 9 && ((y >= 1 && y < 3) || (y >= 3 && y < 5));
            EXPECT_EQ(pixelAt(buffer, x, y, 4) >> 24, edge ? 255u : 0u) << x << "," << y;
        }
}

TEST(CompositeWithSetting, HighColourBitsChangeNothing) {
    std::mt19937 rng(12);
    for (int bpp : {4, 8}) {
        TestImageBuffer low(9, 9, bpp), high(9, 9, bpp);
        randomise(low, rng, bpp);
        high.pixels = low.pixels;
        LayerMixer mixer;
        mixer.CompositeWithSetting(&low, nullptr, 1, 2, 0x80A0B0C0ul, 0.6f, 2, 3, 0, 0);
        // The same low 32 bits with other bits above them. For 8-byte pixels too, the colour is
        // given in 32 bits, so the upper half must be ignored.
        mixer.CompositeWithSetting(&high, nullptr, 1, 2, 0xDEADBEEF80A0B0C0ul, 0.6f, 2, 3, 0, 0);
        EXPECT_EQ(low.pixels, high.pixels);
    }
}

struct RegionForm {
    const char* what;
    // A function instead of a ready object, because the table is built during static
    // initialisation, when no interpreter need be running yet. It returns a new reference that the
    // test has to drop.
    PyObject* (*make)();
    reference::Region expected;
};

// A region that does not read keeps the items read before the bad one.
const RegionForm kRegionForms[] = {
    {"five items", [] { return Py_BuildValue("(iiiif)", 2, 3, 4, 5, 1.5); }, {2, 3, 4, 5}},
    {"four items", [] { return Py_BuildValue("(iiii)", 2, 3, 4, 5); }, {0, 0, 0, 0}},
    {"six items", [] { return Py_BuildValue("(iiiiii)", 2, 3, 4, 5, 6, 7); }, {0, 0, 0, 0}},
    {"not a tuple", [] { return Py_BuildValue("[iiiif]", 2, 3, 4, 5, 1.5); }, {0, 0, 0, 0}},
    {"None", [] { Py_RETURN_NONE; }, {0, 0, 0, 0}},
    {"third item a str", [] { return Py_BuildValue("(iisif)", 2, 3, "x", 5, 1.5); }, {2, 3, 0, 0}},
    {"second item too large", [] { return Py_BuildValue("(iLiif)", 2, 1LL << 40, 4, 5, 1.5); }, {2, 0, 0, 0}},
    {"angle a str", [] { return Py_BuildValue("(iiiis)", 2, 3, 4, 5, "x"); }, {2, 3, 4, 5}},
};

class RegionForms : public ::testing::TestWithParam<RegionForm> {};

// Passes each form as the region and compares with a reference drawn from the items that should
// have been read. A malformed region is not fatal: drawing goes on with zeros for the items that
// are missing.
TEST_P(RegionForms, DrawWithTheItemsRead) {
    const RegionForm& form = GetParam();
    std::mt19937 rng(40);
    for (int bar : {0, 1}) {
        TestImageBuffer buffer(12, 12, 4);
        randomise(buffer, rng, 4);
        std::vector<uint8_t> expected = buffer.pixels;
        reference::CompositeSetting(expected.data(), 12, 12, 4, form.expected, 1, 2, 0xC0FFFFFF, 1.0f, 1, 1, bar, 1);
        PyObject* setting = form.make();
        ASSERT_NE(setting, nullptr);
        LayerMixer mixer;
        mixer.CompositeWithSetting(&buffer, setting, 1, 2, 0xC0FFFFFF, 1.0f, 1, 1, bar, 1);
        Py_DECREF(setting);
        // The failed read must not leave a Python exception pending, or it would surface in some
        // later, unrelated call.
        EXPECT_FALSE(PyErr_Occurred()) << form.what;
        // Clears what a failed check may have left, so that the next round starts without an
        // error.
        PyErr_Clear();
        EXPECT_EQ(buffer.pixels, expected) << form.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Tuples, RegionForms, ::testing::ValuesIn(kRegionForms));

TEST(CompositeWithSetting, GivesUpTheInterpreterLockWhileDrawing) {
    // Notes whether the calling thread holds the interpreter lock at the moment the buffer is
    // locked, then does the normal locking.
    class LockProbe : public TestImageBuffer {
    public:
        using TestImageBuffer::TestImageBuffer;
        bool LockBuffer(unsigned char** p, int* w, int* h) override {
            heldWhileLocking = PyGILState_Check() != 0;
            return TestImageBuffer::LockBuffer(p, w, h);
        }
        // Starts as true, so the test also fails if LockBuffer is never reached.
        bool heldWhileLocking = true;
    };
    LayerMixer mixer;
    LockProbe buffer(4, 4, 4);
    ASSERT_TRUE(PyGILState_Check());
    mixer.CompositeWithSetting(&buffer, nullptr, 0, 1, 0xFFFFFFFF, 1.0f, 0, 1, 1, 1);
    EXPECT_FALSE(buffer.heldWhileLocking);
    // The lock must be held again on return, because the caller goes on using Python objects.
    EXPECT_TRUE(PyGILState_Check());
}

TEST(Lifecycle, UninitializeReturnsZeroAndMayRepeat) {
    LayerMixer mixer;
    EXPECT_EQ(mixer.Uninitialize(), 0);
    EXPECT_EQ(mixer.Uninitialize(), 0);
    TestImageBuffer dst(2, 2, 4), src(2, 2, 4);
    std::memset(src.pixels.data(), 0xFF, src.pixels.size());
    // Drawing still works after two calls of Uninitialize, so the mixer needs no new setup before
    // it is used again.
    mixer.CompositeWithBuffer(&dst, &src, 0, 0, 0, 1.0f, 1);
    EXPECT_EQ(pixelAt(dst, 1, 1, 4), 0xFFFEFEFEu);
}

}  // namespace
