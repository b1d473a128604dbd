// The compositor's view of the application's image buffer class. The class
// itself belongs to another binding module; only the order of its virtual
// operations matters here, since calls go through the virtual table.
#pragma once

class CQVXImageBuffer {
public:
    virtual ~CQVXImageBuffer() {}
    virtual bool Allocate(int width, int height, int bytesPerPixel) = 0;
    // Pixel memory (NULL when there is none), width and height.
    virtual bool LockBuffer(unsigned char** ppBuffer, int* pWidth, int* pHeight) = 0;
    virtual void UnlockBuffer() = 0;
    virtual bool IsLocked() = 0;
    // 4: four 8-bit channels, 8: four 16-bit channels, alpha last.
    virtual int GetBytePerPixel() = 0;
};
