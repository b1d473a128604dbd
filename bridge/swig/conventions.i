/* The binding conventions every module shares: argument and result
   conversions with their error texts, the declared types, the shared
   pointer types and the exported proxy-pointer helper. Each module's
   interface includes this right after its %module line; a module whose
   float arguments refuse NaN defines QVX_REFUSE_NAN first. */

%{
#include "bridge/ArgumentConversions.h"
#include "bridge/BindingTypes.h"
%}

%include "bridge/BindingTypes.h"

/* The other declared names of the shared pointer types. */
typedef char TCHAR;
typedef double DOUBLE;
typedef float FLOAT;
typedef int INT_PTR;
typedef long LRESULT;
typedef long long int64;
typedef unsigned char uint8;
typedef unsigned int WPARAM;
typedef unsigned long ULONG_PTR;
typedef unsigned long long uint64;
typedef unsigned short WORD;

/* Every module registers these, whether or not it uses them. */
%types(TCHAR *, DOUBLE *, FLOAT *, INT_PTR *, LRESULT *, int64 *, uint8 *,
       WPARAM *, ULONG_PTR *, uint64 *, WORD *, WCHAR *);

%define %qvx_argument_error(code)
SWIG_exception_fail(code, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'")
%enddef

%define %qvx_scalar_in(TYPE, CONVERT)
%typemap(in) TYPE {
  int qvx_error = CONVERT;
  if (qvx_error) %qvx_argument_error(qvx_error);
}
%typemap(in) const TYPE & (TYPE qvx_value) {
  int qvx_error = CONVERT;
  if (qvx_error) %qvx_argument_error(qvx_error);
  $1 = &qvx_value;
}
%enddef

%qvx_scalar_in(int, binding::AsInt($input, &$1))
%qvx_scalar_in(bool, binding::AsBool($input, &$1))
%qvx_scalar_in(unsigned long, binding::AsDWORD($input, &$1))
%qvx_scalar_in(unsigned char, binding::AsBYTE($input, &$1))
%qvx_scalar_in(signed char, binding::AsBOOL($input, &$1))
#ifdef QVX_REFUSE_NAN
%qvx_scalar_in(float, binding::AsFloat($input, &$1, true))
#else
%qvx_scalar_in(float, binding::AsFloat($input, &$1, false))
#endif

/* Wide text: str (one code point a unit), bytes as UTF-8, None, or a
   "_p_wchar_t" proxy whose memory is used as it is. */
%typemap(in) wchar_t const * (wchar_t *qvx_copy = 0) {
  if ($input == Py_None) {
    $1 = 0;
  } else if (PyUnicode_Check($input) || PyBytes_Check($input)) {
    qvx_copy = binding::NewWideText($input);
    if (!qvx_copy) %qvx_argument_error(SWIG_TypeError);
    $1 = qvx_copy;
  } else {
    void *qvx_pointer = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr($input, &qvx_pointer, $descriptor(wchar_t *), 0)))
      %qvx_argument_error(SWIG_TypeError);
    $1 = ($1_ltype)qvx_pointer;
  }
}
%typemap(freearg) wchar_t const * {
  PyMem_Free(qvx_copy$argnum);
}

/* Narrow text: bytes (their own buffer), str as UTF-8, None, or a
   "_p_char" proxy. */
%typemap(in) char const * {
  if ($input == Py_None) {
    $1 = 0;
  } else if (PyUnicode_Check($input) || PyBytes_Check($input)) {
    $1 = ($1_ltype)binding::BorrowNarrowText($input);
    if (!$1) %qvx_argument_error(SWIG_TypeError);
  } else {
    void *qvx_pointer = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr($input, &qvx_pointer, $descriptor(char *), 0)))
      %qvx_argument_error(SWIG_TypeError);
    $1 = ($1_ltype)qvx_pointer;
  }
}
%typemap(freearg) char const * "";

/* Results: SWIG's own conversions already give bool, int, float, None and
   the object as they are, an unsigned long beyond the signed range as an
   int, and BYTE and BOOL as ints. */

%header %{
/* The native pointer inside a proxy object, for native code of other
   modules. None gives NULL; an object that carries no proxy gives false. */
SWIGEXPORT bool __PyConvertPtr(PyObject *obj, void *&ptr) {
  if (!obj) return false;
  if (obj == Py_None) {
    ptr = 0;
    return true;
  }
  void *found = 0;
  if (!SWIG_IsOK(SWIG_ConvertPtr(obj, &found, 0, 0))) {
    PyErr_Clear();
    return false;
  }
  ptr = found;
  return true;
}
%}

/* A method or a field getter never runs on a NULL object: None as the
   object itself is refused as argument 1. Destruction and field setters
   of NULL do nothing, as SWIG's own code for them does. */
%typemap(check) SWIGTYPE *self {
  if (!$1 && !binding::AllowsNullObject("$symname"))
    %qvx_argument_error(SWIG_TypeError);
}
