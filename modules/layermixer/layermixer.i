%module LayerMixer
#define QVX_REFUSE_NAN
%include "conventions.i"

%{
#include "modules/layermixer/LayerMixer.h"
#include "modules/layermixer/ROI.h"
%}

/* The image buffer class belongs to another module: only its pointers pass
   through here. */
class CQVXImageBuffer;

/* Region records are made by another module; this one reads, writes and
   frees them. Their pointer type is named after the struct tag, while the
   argument errors name it as the scripts know it. */
%qvx_object_conversion(tagROI, "ROI *")

%nodefaultctor tagROI;
typedef struct tagROI {
    int nLeft;
    int nTop;
    int nWidth;
    int nHeight;
    float fAngle;
} ROI;

/* CompositeWithSetting takes 9, 10 or 11 arguments and picks its form by
   the count alone. One wrapper converts them in order, leaving bBar and
   bHorizontal 0 when they are not given; any other count converts nothing
   and calls nothing. SWIG's own dispatcher would also check types and word
   its error otherwise. */
%feature("compactdefaultargs") LayerMixer::CompositeWithSetting;

%wrapper %{
static const char qvx_CompositeWithSetting_prototypes[] =
    "Wrong number of arguments for overloaded function 'LayerMixer_CompositeWithSetting'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int,int)\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int)\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int)\n";
%}

/* Runs before the arguments are unpacked (bHorizontal is only this
   method's). */
%typemap(arginit) int bHorizontal {
  if (PyTuple_GET_SIZE(args) < 9 || PyTuple_GET_SIZE(args) > 11) {
    PyErr_SetString(PyExc_NotImplementedError, qvx_CompositeWithSetting_prototypes);
    SWIG_fail;
  }
}

class LayerMixer {
public:
    LayerMixer();
    ~LayerMixer();
    int Uninitialize();
    void CompositeWithBuffer(CQVXImageBuffer* pDstBuffer, CQVXImageBuffer* pSrcBuffer, int nX, int nY, int nReserved,
                             float fAlpha, int nOrientation);
    void CompositeWithSetting(CQVXImageBuffer* pBuffer, PyObject* pSetting, int nOffset, int nThickness,
                              DWORD dwColor, float fAlpha, int nShadow, int nOrientation, int bBar = 0,
                              int bHorizontal = 0);
};
