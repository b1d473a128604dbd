/*
 * Wraps a raw pixel buffer as an image only once its stated layout is known to fit the buffer's
 * size.
 */
#include "platform/images/BitmapImage.h"

#include <climits>

namespace platform {

bool BitmapImage::describes(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                            size_t bytesPerRow, size_t size) {
    bool known = (bitsPerComponent == 8 && bitsPerPixel == 32) ||
                 (bitsPerComponent == 16 && bitsPerPixel == 64);
    if (!known || width == 0 || height == 0) return false;
    // The pixel converters address rows and pixels with ints.
    if (width > INT_MAX || height > INT_MAX || bytesPerRow > INT_MAX) return false;
    // With width at most INT_MAX, the product fits a 64-bit size_t; 100 pixels of 32 bits need 400
    // bytes.
    if (bytesPerRow < width * (bitsPerPixel / 8)) return false;
    // Dividing avoids overflow in bytesPerRow * height, and the row check has ruled out a zero
    // divisor. 1000 bytes at 400 per row hold 2 rows, so height 3 fails.
    return size / bytesPerRow >= height;
}

std::unique_ptr<BitmapImage> BitmapImage::create(size_t width, size_t height, size_t bitsPerComponent,
                                                 size_t bitsPerPixel, size_t bytesPerRow,
                                                 std::unique_ptr<unsigned char[]> pixels, size_t size) {
    // A refused buffer is freed, as `pixels` was passed by value.
    if (!pixels || !describes(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, size)) return nullptr;
    std::unique_ptr<BitmapImage> image(new BitmapImage());
    image->width_ = width;
    image->height_ = height;
    image->bitsPerComponent_ = bitsPerComponent;
    image->bitsPerPixel_ = bitsPerPixel;
    image->bytesPerRow_ = bytesPerRow;
    image->pixels_ = std::move(pixels);
    return image;
}

}  // namespace platform
