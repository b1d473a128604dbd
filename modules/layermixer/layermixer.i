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
   the count alone. SWIG would generate a dispatcher that also checks types
   and words its error otherwise, so SWIG wraps only the full form, under
   another name, and the method table's entry is the dispatcher further
   down, which fills in the defaults. */
%wrapper %{
#define _wrap_LayerMixer_CompositeWithSetting qvx_LayerMixer_CompositeWithSetting_full
%}

/* The proxy class hands every count on, so that scripts see the module's
   own error for a wrong one. */
%feature("shadow") LayerMixer::CompositeWithSetting %{
    def CompositeWithSetting(self, *args):
        return $action(self, *args)
%}

class LayerMixer {
public:
    LayerMixer();
    ~LayerMixer();
    int Uninitialize();
    void CompositeWithBuffer(CQVXImageBuffer* pDstBuffer, CQVXImageBuffer* pSrcBuffer, int nX, int nY, int nReserved,
                             float fAlpha, int nOrientation);
    void CompositeWithSetting(CQVXImageBuffer* pBuffer, PyObject* pSetting, int nOffset, int nThickness,
                              DWORD dwColor, float fAlpha, int nShadow, int nOrientation, int bBar, int bHorizontal);
};

%wrapper %{
#undef _wrap_LayerMixer_CompositeWithSetting

static const char qvx_CompositeWithSetting_prototypes[] =
    "Wrong number of arguments for overloaded function 'LayerMixer_CompositeWithSetting'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int,int)\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int,int)\n"
    "    CompositeWithSetting(CQVXImageBuffer *,PyObject *,int,int,DWORD,float,int,int)\n";

/* 9 arguments: a frame (bBar and bHorizontal 0); 10: bBar given; 11: both
   given. Any other count converts nothing and calls nothing. The full form
   converts the arguments in order and names the failing one. */
SWIGINTERN PyObject *qvx_LayerMixer_CompositeWithSetting(PyObject *self, PyObject *args) {
  const Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count < 9 || count > 11) {
    PyErr_SetString(PyExc_NotImplementedError, qvx_CompositeWithSetting_prototypes);
    return NULL;
  }
  if (count == 11) return qvx_LayerMixer_CompositeWithSetting_full(self, args);
  PyObject *full = PyTuple_New(11);
  if (!full) return NULL;
  for (Py_ssize_t i = 0; i < 11; ++i) {
    PyObject *item = i < count ? PyTuple_GET_ITEM(args, i) : PyLong_FromLong(0);
    if (!item) {
      Py_DECREF(full);
      return NULL;
    }
    if (i < count) Py_INCREF(item);
    PyTuple_SET_ITEM(full, i, item);
  }
  PyObject *result = qvx_LayerMixer_CompositeWithSetting_full(self, full);
  Py_DECREF(full);
  return result;
}

#define _wrap_LayerMixer_CompositeWithSetting qvx_LayerMixer_CompositeWithSetting
%}
