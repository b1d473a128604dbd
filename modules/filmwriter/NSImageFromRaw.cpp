#include "modules/filmwriter/NSImageFromRaw.h"

#include <cstdint>
#include <cstring>
#include <new>

std::unique_ptr<platform::Image> NSImageFromRaw(unsigned long frameWidth, unsigned long frameHeight,
                                                unsigned long bitsPerComponent, unsigned long bitsPerPixel,
                                                unsigned long bytesPerRow, const unsigned char* pixels,
                                                unsigned long dataSize, unsigned long pointWidth,
                                                unsigned long pointHeight) {
    // A size no buffer can have: a negative count widened.
    if (pixels == nullptr || dataSize > static_cast<unsigned long>(PTRDIFF_MAX)) return nullptr;
    // The whole description is checked before a row is copied.
    if (!platform::BitmapImage::describes(frameWidth, frameHeight, bitsPerComponent, bitsPerPixel, bytesPerRow,
                                          dataSize))
        return nullptr;
    // Only the rows make the picture; bytes after them are never used.
    unsigned long rowBytes = frameHeight * bytesPerRow;
    std::unique_ptr<unsigned char[]> flipped(new (std::nothrow) unsigned char[rowBytes]);
    if (!flipped) return nullptr;
    for (unsigned long i = 0; i < frameHeight; ++i)
        std::memcpy(flipped.get() + (frameHeight - 1 - i) * bytesPerRow, pixels + i * bytesPerRow, bytesPerRow);
    std::shared_ptr<const platform::BitmapImage> bitmap = platform::BitmapImage::create(
        frameWidth, frameHeight, bitsPerComponent, bitsPerPixel, bytesPerRow, std::move(flipped), rowBytes);
    if (!bitmap) return nullptr;
    return std::make_unique<platform::Image>(std::move(bitmap), double(pointWidth), double(pointHeight));
}
