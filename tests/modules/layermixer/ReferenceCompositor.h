// The compositor's per-pixel rules written out plainly, point by point, as
// the yardstick that the fast paths are compared with byte for byte.
#pragma once

#include <cstdint>

namespace reference {

struct Region {
    int nLeft = 0;
    int nTop = 0;
    int nWidth = 0;
    int nHeight = 0;
};

uint64_t ColorConverter(const uint8_t* pSrcPixel, unsigned dstBpp, unsigned srcBpp);
void Blend(uint8_t* pPixel, uint64_t colour, float fAlpha, int bpp);
// Rotation by the angle table with each product truncated on its own, then
// the move and the mirror of the code.
void changeCoorByOrientation(int* pX, int* pY, int W, int H, int code);
void BarBlend(uint8_t* pData, int left, int top, int width, int height, int W, int H, uint64_t colour, float fAlpha,
              int code, int bpp);
// The pixel work of CompositeWithBuffer on locked memory.
void CompositeBuffer(uint8_t* dst, int dstW, int dstH, int dstBpp, const uint8_t* src, int srcW, int srcH,
                     int srcBpp, int nX, int nY, float fAlpha, int code);
// The pixel work of CompositeWithSetting on locked memory.
void CompositeSetting(uint8_t* data, int w, int h, int bpp, const Region& region, int nOffset, int nThickness,
                      uint64_t dwColor, float fAlpha, int nShadow, int code, int bBar, int bHorizontal);

}  // namespace reference
