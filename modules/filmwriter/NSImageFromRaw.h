// Raw frame pixels, rows bottom-up, to an image with a size in points.
#pragma once

#include <memory>

#include "platform/images/BitmapImage.h"

// Null when `pixels` is null, the rows do not fit `dataSize`, or the layout
// is not one the platform draws. The pixels are only read.
std::unique_ptr<platform::Image> NSImageFromRaw(unsigned long frameWidth, unsigned long frameHeight,
                                                unsigned long bitsPerComponent, unsigned long bitsPerPixel,
                                                unsigned long bytesPerRow, const unsigned char* pixels,
                                                unsigned long dataSize, unsigned long pointWidth,
                                                unsigned long pointHeight);
