/*
 * Checks how raw pixel rows become an image and which layouts are turned down. The accepted cases
 * pass small frames to NSImageFromRaw and read size, row length and bytes back through the bitmap.
 * The parameterised cases start from the same 2 by 2 frame and expect an empty result. Rows arrive
 * bottom first and leave top first, so the byte comparisons cross over.
 */
#include "modules/filmwriter/NSImageFromRaw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> twoByTwo() {
    // Bottom row first: pixels 1 and 2, then the top row, 3 and 4.
    return {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0};
}

}  // namespace

TEST(NSImageFromRaw, RowsComeOutTopRowFirst) {
    auto pixels = twoByTwo();
    auto image = NSImageFromRaw(2, 2, 8, 32, 8, pixels.data(), 16, 0, 0);
    ASSERT_TRUE(image);
    const auto& bitmap = image->bitmap();
    EXPECT_EQ(bitmap.width(), 2u);
    EXPECT_EQ(bitmap.height(), 2u);
    // Each row is 2 pixels of 4 bytes, so input bytes 8 to 15, the top row, must come out as bytes
    // 0 to 7.
    EXPECT_EQ(std::memcmp(bitmap.pixels(), pixels.data() + 8, 8), 0);
    EXPECT_EQ(std::memcmp(bitmap.pixels() + 8, pixels.data(), 8), 0);
    EXPECT_EQ(pixels, twoByTwo());  // only read
}

TEST(NSImageFromRaw, PointSizeComesFromTheCallerAndPixelSizeFromTheFrame) {
    std::vector<unsigned char> pixels(640 * 480 * 4);
    auto image = NSImageFromRaw(640, 480, 8, 32, 640 * 4, pixels.data(), pixels.size(), 1280, 720);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitmap().width(), 640u);
    EXPECT_EQ(image->bitmap().height(), 480u);
    EXPECT_EQ(image->pointWidth(), 1280.0);
    EXPECT_EQ(image->pointHeight(), 720.0);
}

TEST(NSImageFromRaw, LongRowsAndExtraBytesAreKeptOutOfThePicture) {
    // Two pixels need 8 bytes, so each 12-byte row ends in 4 spare ones, and 5 more bytes follow
    // the second row.
    std::vector<unsigned char> pixels(2 * 12 + 5, 9);
    pixels[12] = 7;  // first byte of the top row
    auto image = NSImageFromRaw(2, 2, 8, 32, 12, pixels.data(), pixels.size(), 0, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitmap().bytesPerRow(), 12u);
    EXPECT_EQ(image->bitmap().pixels()[0], 7);
}

TEST(NSImageFromRaw, SixteenBitsPerComponent) {
    std::vector<unsigned char> pixels(2 * 2 * 8);
    EXPECT_TRUE(NSImageFromRaw(2, 2, 16, 64, 16, pixels.data(), pixels.size(), 0, 0));
}

struct Refused {
    unsigned long width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, dataSize;
    bool nullPixels;
};

class NSImageFromRawRefuses : public testing::TestWithParam<Refused> {};

TEST_P(NSImageFromRawRefuses, NoImage) {
    const Refused& c = GetParam();
    std::vector<unsigned char> pixels(64);
    // The size comes from the case, not from the vector, so a case can claim a size that its 64
    // bytes do not have.
    EXPECT_FALSE(NSImageFromRaw(c.width, c.height, c.bitsPerComponent, c.bitsPerPixel, c.bytesPerRow,
                                c.nullPixels ? nullptr : pixels.data(), c.dataSize, 0, 0));
}

// For the overflow case, 2^62 rows of 8 bytes make 2^65, which is 0 in 64 bits; a plain product
// would seem to fit in 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, NSImageFromRawRefuses,
    testing::Values(Refused{2, 2, 8, 32, 8, 16, true},              // no pixels
                    Refused{2, 2, 8, 32, 8, 15, false},             // rows do not fit
                    Refused{2, (unsigned long)-2, 8, 32, 8, 16, false},  // a negative height widened
                    Refused{2, 2, 8, 32, (unsigned long)-8, 16, false},  // negative rows
                    Refused{2, 2, 8, 32, 8, (unsigned long)-1, false},   // a negative size
                    Refused{2, 1UL << 62, 8, 32, 8, 64, false},     // rows whose size overflows
                    Refused{2, 2, 8, 32, 4, 16, false},             // rows shorter than their pixels
                    Refused{0, 2, 8, 32, 8, 16, false},             // no width
                    Refused{2, 0, 8, 32, 8, 16, false},             // no height
                    Refused{2, 2, 8, 24, 8, 16, false},             // no skipped component
                    Refused{2, 2, 5, 16, 8, 16, false},
                    Refused{2, 2, 16, 32, 8, 16, false}));
