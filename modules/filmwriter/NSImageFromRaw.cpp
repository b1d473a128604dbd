#include "modules/filmwriter/NSImageFromRaw.h"

#include <cstdint>
#include <cstring>
#include <new>

std::unique_ptr<platform::Image> NSImageFromRaw(unsigned long frameWidth, unsigned long frameHeight,
                                                unsigned long bitsPerComponent, unsigned long bitsPerPixel,
                                                unsigned long bytesPerRow, const unsigned char* pixels,
                                                unsigned long dataSize, unsigned long pointWidth,
                                                unsigned long pointHeight) {
    unsigned long rowBytes = 0;
    if (pixels == nullptr || __builtin_mul_overflow(frameHeight, bytesPerRow, &rowBytes) || rowBytes > dataSize)
        return nullptr;
    // A size no buffer can have: a negative count widened.
    if (dataSize > static_cast<unsigned long>(PTRDIFF_MAX)) return nullptr;
    // Only the rows make the picture; bytes after them are never used.
    std::unique_ptr<unsigned char[]> flipped(new (std::nothrow) unsigned char[rowBytes > 0 ? rowBytes : 1]);
    if (!flipped) return nullptr;
    for (unsigned long i = 0; i < frameHeight; ++i)
        std::memcpy(flipped.get() + (frameHeight - 1 - i) * bytesPerRow, pixels + i * bytesPerRow, bytesPerRow);
    std::shared_ptr<const platform::BitmapImage> bitmap = platform::BitmapImage::create(
        frameWidth, frameHeight, bitsPerComponent, bitsPerPixel, bytesPerRow, platform::ColorSpace::DeviceRGB,
        platform::BitmapInfo::AlphaNoneSkipLast, std::move(flipped), rowBytes);
    if (!bitmap) return nullptr;
    return std::make_unique<platform::Image>(std::move(bitmap), double(pointWidth), double(pointHeight));
}
