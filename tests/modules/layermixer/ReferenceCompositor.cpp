/*
 * Draws bars, frames and whole images one pixel at a time, using plain arithmetic that other
 * implementations can be compared with. Each drawing routine maps an upright coordinate through
 * the orientation code, drops it if it falls outside the buffer, then blends one colour there.
 * Frames and bars are reduced to rectangles first, and image pixels are converted to the
 * destination size before blending. No state is kept between calls.
 */
#include "ReferenceCompositor.h"

#include <cmath>

namespace reference {
namespace {

const int kAngles[8] = {0, 0, 180, 180, 90, 270, 270, 90};

// Keeps the low 32 bits of a 64-bit sum, so INT_MAX + 1 becomes INT_MIN without signed overflow.
int wrap(int64_t v) { return int(uint32_t(uint64_t(v))); }

unsigned word(const uint8_t* p, int k) { return unsigned(p[2 * k]) | unsigned(p[2 * k + 1]) << 8; }
void setWord(uint8_t* p, int k, unsigned v) {
    p[2 * k] = uint8_t(v);
    p[2 * k + 1] = uint8_t(v >> 8);
}

}  // namespace

uint64_t ColorConverter(const uint8_t* p, unsigned dstBpp, unsigned srcBpp) {
    uint64_t r = 0;
    if (dstBpp == 4 && srcBpp == 4) {
        for (int k = 0; k < 4; ++k) r |= uint64_t(p[k]) << (8 * k);
    } else if (dstBpp == 8 && srcBpp == 8) {
        for (int k = 0; k < 8; ++k) r |= uint64_t(p[k]) << (8 * k);
    } else if (dstBpp == 8 && srcBpp == 4) {
        // 0xFF widens to 0xFF00, not 0xFFFF, so an opaque 4-byte colour is slightly short of
        // opaque here.
        for (int k = 0; k < 4; ++k) r |= uint64_t(p[k] * 256u) << (16 * k);
    } else if (dstBpp == 4 && srcBpp == 8) {
        for (int k = 0; k < 4; ++k) r |= uint64_t(word(p, k) >> 8) << (8 * k);
    }
    return r;
}

void Blend(uint8_t* p, uint64_t colour, float fAlpha, int bpp) {
    float A = fAlpha;
    if (A > 1.0f) A = 1.0f;
    if (A < 0.0f) A = 0.0f;
    if (bpp == 4) {
        unsigned c[4];
        for (int k = 0; k < 4; ++k) c[k] = unsigned(colour >> (8 * k)) & 0xFF;
        unsigned a = c[3];
        // Tests alpha before opacity is applied. If opacity then scales it to 0, the pixel is
        // still written: 255 becomes (255 * 255) >> 8 = 254.
        if (a == 0) return;
        int d = int(A * 255.0f);
        // Full opacity skips the scaling, which would turn alpha 255 into 254.
        if (d != 255) a = (unsigned(d) * a) >> 8;
        for (int k = 0; k < 3; ++k) p[k] = uint8_t((c[k] * a + p[k] * (255 - a)) >> 8);
        p[3] = p[3] == 255 ? 255 : uint8_t(a);
    } else if (bpp == 8) {
        unsigned c[4];
        for (int k = 0; k < 4; ++k) c[k] = unsigned(colour >> (16 * k)) & 0xFFFF;
        unsigned a = c[3];
        if (a == 0) return;
        int d = int(A * 65535.0f);
        if (d != 65535) a = (unsigned(d) * a) >> 16;
        // The weights add up to 65535, so the sum is at most 65535 * 65535 and fits in 32 unsigned
        // bits.
        for (int k = 0; k < 3; ++k) setWord(p, k, (c[k] * a + word(p, k) * (65535 - a)) >> 16);
        setWord(p, 3, word(p, 3) == 65535 ? 65535 : a);
    }
}

void changeCoorByOrientation(int* pX, int* pY, int W, int H, int code) {
    const int x = *pX, y = *pY;
    if (code < 1 || code > 8) return;
    if (code == 1) return;
    if (code == 2) {
        *pX = wrap(int64_t(W) - x);
        return;
    }
    const double theta = kAngles[code - 1] * M_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    // Each product is truncated separately because cos and sin of right angles can be tiny nonzero
    // values; truncation makes those terms exactly 0.
    int rx = wrap(int64_t(std::trunc(x * c)) - int64_t(std::trunc(y * s)));
    int ry = wrap(int64_t(std::trunc(x * s)) + int64_t(std::trunc(y * c)));
    switch (kAngles[code - 1]) {
        case 180: rx = wrap(int64_t(rx) + W); ry = wrap(int64_t(ry) + H); break;
        case 90: rx = wrap(int64_t(rx) + W); break;
        case 270: ry = wrap(int64_t(ry) + H); break;
    }
    // Mirrors after the rotation has been shifted back. Code 5 with W 10 takes (3, 4) to (6, 3),
    // then to (4, 3).
    if (code == 4 || code == 5 || code == 7) rx = wrap(int64_t(W) - rx);
    *pX = rx;
    *pY = ry;
}

void BarBlend(uint8_t* pData, int left, int top, int width, int height, int W, int H, uint64_t colour, float fAlpha,
              int code, int bpp) {
    if (pData == nullptr || height <= 0 || width <= 0) return;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            int px = wrap(int64_t(left) + c), py = wrap(int64_t(top) + r);
            changeCoorByOrientation(&px, &py, W, H, code);
            // Clipping follows the mapping because the bounds belong to the buffer, not to the
            // upright view.
            if (px >= 0 && px < W && py >= 0 && py < H) Blend(pData + (int64_t(py) * W + px) * bpp, colour, fAlpha, bpp);
        }
    }
}

void CompositeBuffer(uint8_t* dst, int dstW, int dstH, int dstBpp, const uint8_t* src, int srcW, int srcH,
                     int srcBpp, int nX, int nY, float fAlpha, int code) {
    for (int i = 0; i < srcH; ++i) {
        for (int j = 0; j < srcW; ++j) {
            int px = wrap(int64_t(nX) + j), py = wrap(int64_t(nY) + i);
            changeCoorByOrientation(&px, &py, dstW, dstH, code);
            if (px < 0 || px >= dstW || py < 0 || py >= dstH) continue;
            uint64_t colour = ColorConverter(src + (int64_t(i) * srcW + j) * srcBpp, dstBpp, srcBpp);
            Blend(dst + (int64_t(py) * dstW + px) * dstBpp, colour, fAlpha, dstBpp);
        }
    }
}

void CompositeSetting(uint8_t* data, int w, int h, int bpp, const Region& region, int a, int b, uint64_t dwColor,
                      float fAlpha, int s, int code, int bBar, int bHorizontal) {
    // A region size of 0 means the full buffer dimension.
    const int Wr = region.nWidth ? region.nWidth : w;
    const int Hr = region.nHeight ? region.nHeight : h;
    const bool transposed = code >= 5 && code <= 8;
    uint64_t colour = 0, shadow = 0;
    if (bpp == 4) {
        colour = dwColor;
        shadow = 0xFF000000ull;
    } else if (bpp == 8) {
        uint8_t bytes[4];
        for (int k = 0; k < 4; ++k) bytes[k] = uint8_t(dwColor >> (8 * k));
        colour = ColorConverter(bytes, 8, 4);
        shadow = 0xFF00000000000000ull;
    }
    const float shadowAlpha = 0.5f * fAlpha;
    const int64_t L = region.nLeft, T = region.nTop;
    auto bar = [&](int64_t l, int64_t t, int64_t bw, int64_t bh, uint64_t c, float alpha) {
        BarBlend(data, wrap(l), wrap(t), wrap(bw), wrap(bh), w, h, c, alpha, code, bpp);
    };
    if (bBar) {
        if (bHorizontal) {
            int n = transposed ? Hr : Wr;
            // The shadow goes first so that the bar is blended over it.
            if (s) bar(L, T + a + s, n, b, shadow, shadowAlpha);
            bar(L, T + a, n, b, colour, fAlpha);
        } else {
            int n = transposed ? Wr : Hr;
            if (s) bar(L + a + s, T, b, n, shadow, shadowAlpha);
            bar(L + a, T, b, n, colour, fAlpha);
        }
        return;
    }
    // a is the inset and b the thickness. With FW 100, FH 50, a 5 and b 2, the top edge covers
    // rows 5 and 6, the sides rows 7 to 42 and the bottom 43 and 44, so corners are not blended
    // twice. Sizes that come out negative draw nothing.
    const int64_t FW = transposed ? Hr : Wr, FH = transposed ? Wr : Hr;
    const int64_t edges[4][4] = {
        {L + a, T + a, FW - 2 * int64_t(a), b},
        {L + a, T + FH - a - b, FW - 2 * int64_t(a), b},
        {L + a, T + a + b, b, FH - 2 * (int64_t(a) + b)},
        {L + FW - a - b, T + a + b, b, FH - 2 * (int64_t(a) + b)},
    };
    // All four shadows precede the edges, otherwise a later shadow could darken a finished edge.
    if (s)
        for (auto& e : edges) bar(e[0] + s, e[1] + s, e[2], e[3], shadow, shadowAlpha);
    for (auto& e : edges) bar(e[0], e[1], e[2], e[3], colour, fAlpha);
}

}  // namespace reference
