// A bitmap image made from raw pixels, and an image with a size in points
// that wraps one.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Pixels in the device RGB colour space: red, green and blue, then one
// component that is skipped.
class BitmapImage {
public:
    // Layouts drawn: 8 bits per component in 32 bits per pixel, and 16 bits
    // per component (most significant byte first) in 64 bits per pixel.
    // False for any other description, for a zero size, for rows shorter
    // than the pixels they must hold, or for `size` bytes too few for the rows.
    static bool describes(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                          size_t bytesPerRow, size_t size);
    // Null unless `describes` holds. `pixels` (`size` bytes) holds the rows
    // top row first and is taken over, not copied.
    static std::unique_ptr<BitmapImage> create(size_t width, size_t height, size_t bitsPerComponent,
                                               size_t bitsPerPixel, size_t bytesPerRow,
                                               std::unique_ptr<unsigned char[]> pixels, size_t size);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bitsPerComponent_; }
    size_t bitsPerPixel() const { return bitsPerPixel_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    const unsigned char* pixels() const { return pixels_.get(); }

private:
    BitmapImage() = default;
    size_t width_ = 0, height_ = 0, bitsPerComponent_ = 0, bitsPerPixel_ = 0, bytesPerRow_ = 0;
    std::unique_ptr<unsigned char[]> pixels_;
};

class Image {
public:
    Image(std::shared_ptr<const BitmapImage> bitmap, double pointWidth, double pointHeight)
        : bitmap_(std::move(bitmap)), pointWidth_(pointWidth), pointHeight_(pointHeight) {}

    const BitmapImage& bitmap() const { return *bitmap_; }
    // For whoever keeps the pixels beyond the image's life.
    const std::shared_ptr<const BitmapImage>& sharedBitmap() const { return bitmap_; }
    double pointWidth() const { return pointWidth_; }
    double pointHeight() const { return pointHeight_; }

private:
    std::shared_ptr<const BitmapImage> bitmap_;
    double pointWidth_;
    double pointHeight_;
};

}  // namespace platform
