// The compositor: draws image buffers onto each other, and bars and frames
// into them. Holds no state; any number of objects may exist.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "bridge/BindingTypes.h"
#include "modules/layermixer/CQVXImageBuffer.h"

// Angle in degrees of orientation codes 1 to 8.
extern "C" const int g_MapOrientationToAngle[8];

class LayerMixer {
public:
    LayerMixer();
    ~LayerMixer();

    int Uninitialize();

    // The source's top-left pixel goes to display point (nX, nY) of the
    // destination, whose orientation code is nOrientation. nReserved is unused.
    void CompositeWithBuffer(CQVXImageBuffer* pDstBuffer, CQVXImageBuffer* pSrcBuffer, int nX, int nY,
                             int nReserved, float fAlpha, int nOrientation);
    // A bar (bBar nonzero) or a frame in the region that the tuple pSetting
    // gives, with a drop shadow nShadow pixels away when that is nonzero.
    // Gives up the interpreter lock while it draws.
    void CompositeWithSetting(CQVXImageBuffer* pBuffer, PyObject* pSetting, int nOffset, int nThickness,
                              DWORD dwColor, float fAlpha, int nShadow, int nOrientation, int bBar = 0,
                              int bHorizontal = 0);

    // Per-pixel operations on locked pixel memory.
    unsigned long long ColorConverter(unsigned char* pSrcPixel, unsigned int nDstBytePerPixel,
                                      unsigned int nSrcBytePerPixel);
    void Blend(unsigned char* pPixel, unsigned long long ullColor, float fAlpha, int nBytePerPixel);
    void changeCoorByOrientation(int* pX, int* pY, int nBufWidth, int nBufHeight, int nOrientation);
    void BarBlend(unsigned char* pData, int nBarLeft, int nBarTop, int nBarWidth, int nBarHeight, int nBufWidth,
                  int nBufHeight, unsigned long long ullColor, float fAlpha, int nOrientation, int nBytePerPixel);
};
