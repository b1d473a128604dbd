// Random pixel memory and parameters for comparing the fast paths with the
// reference. Alphas 0 and fully opaque come up often, since the rules
// branch on them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Sizes other than 4 and 8 get plain random bytes, and an incomplete pixel at the end is left
// without a forced alpha.
inline void fillRandomPixels(std::vector<uint8_t>& bytes, int bpp, std::mt19937& rng) {
    for (auto& b : bytes) b = uint8_t(rng());
    if (bpp != 4 && bpp != 8) return;
    for (size_t p = 0; p + size_t(bpp) <= bytes.size(); p += size_t(bpp)) {
        // Alpha is the last byte of a 4-byte pixel and the last two bytes, low byte first, of an
        // 8-byte one.
        uint8_t* alpha = &bytes[p + size_t(bpp) - (bpp == 4 ? 1 : 2)];
        switch (rng() % 5) {
            case 0: alpha[0] = 0; if (bpp == 8) alpha[1] = 0; break;
            case 1: alpha[0] = 0xFF; if (bpp == 8) alpha[1] = 0xFF; break;
            case 2: if (bpp == 8) { alpha[0] = 0; alpha[1] = 0xFF; } break;  // 0xFF00, a widened 255
            default: break;
        }
    }
}

// Dimensions must not be negative, as the casts would turn them into huge sizes.
inline std::vector<uint8_t> randomPixels(int width, int height, int bpp, std::mt19937& rng) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * size_t(bpp));
    fillRandomPixels(bytes, bpp, rng);
    return bytes;
}

// A quarter of the draws are uniform; the rest pick edge values, some needing clamping.
inline float randomOpacity(std::mt19937& rng) {
    static const float kChoices[] = {-0.5f, -0.0f, 0.0f, 0.001f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 1.5f};
    if (rng() % 4 == 0) return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    return kChoices[rng() % (sizeof kChoices / sizeof kChoices[0])];
}

// Four of the twenty entries lie outside 1 to 8, so one draw in five tests the unchanged mapping.
inline int randomOrientation(std::mt19937& rng) {
    static const int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, -1, 100};
    return kCodes[rng() % (sizeof kCodes / sizeof kCodes[0])];
}

// Both bounds are included, and lo must not exceed hi.
inline int randomIn(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
