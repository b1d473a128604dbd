/* The binding conventions every module shares: argument and result
   conversions with their error texts, the declared types, the shared
   pointer types and the exported proxy-pointer helper. Each module's
   interface includes this right after its %module line; a module whose
   float arguments refuse NaN defines QVX_REFUSE_NAN first. */

%{
#include <cassert>

#include "bridge/ArgumentConversions.h"
#include "bridge/BindingTypes.h"
#include "bridge/BorrowedPointers.h"
#include "bridge/LockHolder.h"
#include "bridge/ProxyLinks.h"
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

/* A typed pointer other than the object itself (an image buffer, frame
   data) is borrowed for the call, as are the object itself and the text
   proxies below: a delete of an object that a call in flight borrowed, or
   whose lent pointer it borrowed (%qvx_lends), waits for that call to end. */
%typemap(in, noblock=1) SWIGTYPE * (void *argp = 0, int res = 0, binding::Borrow qvx_borrow) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!qvx_borrow.Take(argp)) SWIG_fail;
  $1 = %reinterpret_cast(argp, $ltype);
}

/* For a class whose objects hand out a pointer that other calls borrow
   (LENT, an expression of `self`): its delete also waits for the calls in
   flight that borrowed that pointer, so that they end on live memory. */
%define %qvx_lends(CLASS, LENT)
%{
template <> struct qvx_Lends<CLASS> {
  static const void *lent(CLASS *self) { return LENT; }
};
%}
%enddef

/* Wide text: str (one code point a unit), bytes as UTF-8, None, or a
   "_p_wchar_t" proxy whose memory is used as it is. */
%typemap(in) wchar_t const * (wchar_t *qvx_copy = 0, binding::Borrow qvx_borrow) {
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
    if (!qvx_borrow.Take(qvx_pointer)) SWIG_fail;
    $1 = ($1_ltype)qvx_pointer;
  }
}
%typemap(freearg) wchar_t const * {
  PyMem_Free(qvx_copy$argnum);
}

/* Narrow text: bytes (their own buffer), str as UTF-8, None, or a
   "_p_char" proxy. */
%typemap(in) char const * (binding::Borrow qvx_borrow) {
  if ($input == Py_None) {
    $1 = 0;
  } else if (PyUnicode_Check($input) || PyBytes_Check($input)) {
    $1 = ($1_ltype)binding::BorrowNarrowText($input);
    if (!$1) %qvx_argument_error(SWIG_TypeError);
  } else {
    void *qvx_pointer = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr($input, &qvx_pointer, $descriptor(char *), 0)))
      %qvx_argument_error(SWIG_TypeError);
    if (!qvx_borrow.Take(qvx_pointer)) SWIG_fail;
    $1 = ($1_ltype)qvx_pointer;
  }
}
%typemap(freearg) char const * "";

/* Results: SWIG's own conversions already give bool, int, float, None and
   the object as they are, an unsigned long beyond the signed range as an
   int, and BYTE and BOOL as ints. */

%header %{
/* The pointer an object of T hands out for other calls to borrow; none
   unless %qvx_lends says otherwise. */
template <class T> struct qvx_Lends {
  static const void *lent(T *) { return 0; }
};

/* The delete of the object itself: at once, or when the last call in flight
   on it or on what it lends returns. Only instantiated for a destructor, so
   classes whose methods alone are wrapped need no public destructor. */
template <class T> void qvx_DestroyObject(void *object) {
  delete static_cast<T *>(object);
}
template <bool destroys, class T> void qvx_DestroyWhenReturned(T *object) {
  if constexpr (destroys) {
    if (object) binding::DestroyWhenReturned(object, qvx_Lends<T>::lent(object), &qvx_DestroyObject<T>);
  }
}

/* The proxy object that `obj` is or carries in its `this` chain, as a new
   reference, or NULL when it carries none. A chain that does not end within
   a few steps (an object whose `this` is itself, or one that makes a new
   `this` at every look-up) carries none and sets `*endless`; the runtime's
   own look-up would follow it for ever. */
SWIGINTERN PyObject *qvx_FindProxy(PyObject *obj, bool *endless) {
  *endless = false;
  Py_INCREF(obj);
  for (int step = 0; step < 16; ++step) {
    if (SwigPyObject_Check(obj)) return obj;
    PyObject *next = 0;
    PyObject **dictptr = _PyObject_GetDictPtr(obj);
    if (dictptr) {
      next = *dictptr ? PyDict_GetItemWithError(*dictptr, SWIG_This()) : 0;
      Py_XINCREF(next);
    } else if (PyWeakref_CheckProxy(obj)) {
      next = PyWeakref_GET_OBJECT(obj);
      next = next == Py_None ? 0 : next;
      Py_XINCREF(next);
    } else {
      next = PyObject_GetAttr(obj, SWIG_This());
    }
    if (!next) PyErr_Clear();
    Py_DECREF(obj);
    if (!next) return 0;
    obj = next;
  }
  Py_DECREF(obj);
  *endless = true;
  return 0;
}

/* How many proxy objects the chain from `first` holds, each counted once: a
   chain that runs back into itself (our `append` makes none, but a proxy
   made by another binding module may carry one) ends where it would repeat. Brent's cycle search, then the length of the lead-in. */
SWIGINTERN Py_ssize_t qvx_ChainLength(SwigPyObject *first) {
  Py_ssize_t power = 1, cycle = 1, steps = 1;
  SwigPyObject *tortoise = first, *hare = (SwigPyObject *)first->next;
  for (; hare && hare != tortoise; ++steps, ++cycle) {
    if (power == cycle) {
      tortoise = hare;
      power *= 2;
      cycle = 0;
    }
    hare = (SwigPyObject *)hare->next;
  }
  if (!hare) return steps;
  Py_ssize_t leadIn = 0;
  tortoise = hare = first;
  for (Py_ssize_t i = 0; i < cycle; ++i) hare = (SwigPyObject *)hare->next;
  for (; tortoise != hare; ++leadIn) {
    tortoise = (SwigPyObject *)tortoise->next;
    hare = (SwigPyObject *)hare->next;
  }
  return leadIn + cycle;
}

/* The first proxy object of the chain whose type is `ty` or converts to
   it (any type for NULL), or NULL. */
SWIGINTERN SwigPyObject *qvx_FindInChain(SwigPyObject *first, swig_type_info *ty) {
  SwigPyObject *proxy = first;
  for (Py_ssize_t i = qvx_ChainLength(first); i > 0; --i, proxy = (SwigPyObject *)proxy->next) {
    if (!ty || proxy->ty == ty || SWIG_TypeCheck(proxy->ty->name, ty)) return proxy;
  }
  return 0;
}

/* Every conversion of the wrappers looks the proxy up with the bounded
   searches above, then lets the runtime convert the one proxy found. A
   proxy itself is not referenced: it may be one being deallocated, whose
   destructor function is called with it. */
SWIGINTERN int qvx_ConvertPtr(PyObject *obj, void **ptr, swig_type_info *ty, int flags) {
  if (!obj || obj == Py_None) return SWIG_Python_ConvertPtrAndOwn(obj, ptr, ty, flags, 0);
  PyObject *proxy = obj;
  if (!SwigPyObject_Check(obj)) {
    bool endless;
    proxy = qvx_FindProxy(obj, &endless);
    if (!proxy) return SWIG_ERROR;
  }
  SwigPyObject *found = qvx_FindInChain((SwigPyObject *)proxy, ty);
  int res = found ? SWIG_Python_ConvertPtrAndOwn((PyObject *)found, ptr, ty, flags, 0) : SWIG_ERROR;
  if (proxy != obj) Py_DECREF(proxy);
  return res;
}
#undef SWIG_ConvertPtr
#define SWIG_ConvertPtr(obj, pptr, type, flags) qvx_ConvertPtr(obj, pptr, type, flags)

/* The printed form of a proxy object: each proxy of its chain once. The
   runtime's own follows the chain without end. */
SWIGINTERN PyObject *qvx_SwigPyObject_repr(PyObject *v) {
  SwigPyObject *proxy = (SwigPyObject *)v;
  Py_ssize_t count = qvx_ChainLength(proxy);
  PyObject *parts = PyList_New(count);
  for (Py_ssize_t i = 0; parts && i < count; ++i, proxy = (SwigPyObject *)proxy->next) {
    const char *name = SWIG_TypePrettyName(proxy->ty);
    PyObject *part = PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", name ? name : "unknown", (void *)proxy);
    if (!part) Py_CLEAR(parts);
    else PyList_SET_ITEM(parts, i, part);
  }
  if (!parts) return NULL;
  PyObject *empty = PyUnicode_FromStringAndSize(NULL, 0);
  PyObject *joined = empty ? PyUnicode_Join(empty, parts) : NULL;
  Py_XDECREF(empty);
  Py_DECREF(parts);
  return joined;
}
SWIGINTERN PyObject *qvx_SwigPyObject_repr2(PyObject *v, PyObject *SWIGUNUSEDPARM(args)) {
  return qvx_SwigPyObject_repr(v);
}

/* Chains of proxies, made by `append` and by <Class>_swiginit. The runtime
   puts the appended proxy right after the one appended to, in front of the
   rest of its chain, and frees a chain one nested call per proxy: a link is
   refused when it would close a cycle (which nothing could free) or make
   any chain longer than kQvxLongestChain proxies. Each proxy that something
   links to has its links counted and the longest run ahead of it recorded
   (ProxyLinks.h), as the runtime gives no way back up a chain. */
static const int kQvxLongestChain = 1000;

/* After `from` gained or lost a run ahead of it: the runs of the proxies
   after it. One that only `from`'s chain links to takes its run from there;
   one that others link to keeps the longest it has had. */
SWIGINTERN void qvx_UpdateRunsAfter(SwigPyObject *from) {
  int depth = binding::FindProxyLink(from).depth;
  SwigPyObject *proxy = (SwigPyObject *)from->next;
  for (int step = 0; proxy && step < kQvxLongestChain; ++step, proxy = (SwigPyObject *)proxy->next) {
    binding::ProxyLink link = binding::FindProxyLink(proxy);
    /* Linked by another binding module's append, which keeps no count. */
    if (link.predecessors == 0) return;
    int wanted = link.predecessors == 1 ? depth + 1 : (link.depth > depth + 1 ? link.depth : depth + 1);
    if (wanted == link.depth) return;
    link.depth = wanted;
    binding::StoreProxyLink(proxy, link);
    depth = wanted;
  }
}

SWIGINTERN PyObject *qvx_SwigPyObject_append(PyObject *v, PyObject *next) {
  if (!SwigPyObject_Check(next)) {
    PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
    return NULL;
  }
  SwigPyObject *first = (SwigPyObject *)v, *appended = (SwigPyObject *)next;
  /* A chain that another binding module made may be longer, or endless. */
  int length = 0;
  for (SwigPyObject *proxy = first; proxy && length <= kQvxLongestChain;
       proxy = (SwigPyObject *)proxy->next, ++length) {
    if (proxy == appended) {
      PyErr_SetString(PyExc_TypeError, "append: the link would close a cycle of proxy objects");
      return NULL;
    }
  }
  /* Every run through the new link: ahead of `first` and through it, or
     ahead of `appended` and past it, then on along `first`'s chain. */
  binding::ProxyLink before = binding::FindProxyLink(first);
  binding::ProxyLink link = binding::FindProxyLink(appended);
  int ahead = before.depth + 1 > link.depth ? before.depth + 1 : link.depth;
  if (length > kQvxLongestChain || ahead + length > kQvxLongestChain) {
    PyErr_Format(PyExc_TypeError, "append: the chain would be longer than %d proxy objects", kQvxLongestChain);
    return NULL;
  }
  binding::ProxyLink linked = {link.predecessors + 1, ahead};
  if (!binding::StoreProxyLink(appended, linked)) return NULL;
  /* The runtime drops the chain the appended proxy had (without its
     reference, so it stays alive): that chain is no longer linked from it. */
  if (SwigPyObject *dropped = (SwigPyObject *)appended->next) {
    binding::ProxyLink left = binding::FindProxyLink(dropped);
    left.predecessors -= 1;
    binding::StoreProxyLink(dropped, left);
    qvx_UpdateRunsAfter(dropped);
  }
  PyObject *done = SwigPyObject_append(v, next);
  qvx_UpdateRunsAfter(appended);
  return done;
}

/* A proxy that goes no longer links to its next; when that one stays
   alive, the runs after it are its own. */
SWIGINTERN void qvx_SwigPyObject_dealloc(PyObject *v) {
  if (SwigPyObject *next = (SwigPyObject *)((SwigPyObject *)v)->next) {
    binding::ProxyLink link = binding::FindProxyLink(next);
    if (link.predecessors > 0) {
      link.predecessors -= 1;
      if (link.predecessors == 0) link.depth = 0;
      binding::StoreProxyLink(next, link);
      if (Py_REFCNT(next) > 1) qvx_UpdateRunsAfter(next);
    }
  }
  SwigPyObject_dealloc(v);
}

/* <Class>_swiginit: `this` must be a proxy object, and `self` one whose
   chain ends; the runtime would crash on the one and loop on the other. */
SWIGINTERN PyObject *qvx_InitShadowInstance(PyObject *args) {
  PyObject *obj[2];
  if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, obj)) return NULL;
  if (!SwigPyObject_Check(obj[1])) {
    PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
    return NULL;
  }
  bool endless;
  PyObject *proxy = qvx_FindProxy(obj[0], &endless);
  if (endless) {
    PyErr_SetString(PyExc_TypeError, "swiginit: the object's 'this' chain does not end");
    return NULL;
  }
  if (proxy) {
    PyObject *appended = qvx_SwigPyObject_append(proxy, obj[1]);
    Py_DECREF(proxy);
    if (!appended) return NULL;
    Py_DECREF(appended);
  } else if (SWIG_Python_SetSwigThis(obj[0], obj[1]) != 0) {
    return NULL;
  }
  return SWIG_Py_Void();
}
#define SWIG_Python_InitShadowInstance qvx_InitShadowInstance

/* <Class>_swigregister: the runtime reads a class's `__swig_destroy__` as a
   built-in function and later calls it as one, so a class whose destroy is
   anything else is not registered; the class registered before stays. */
SWIGINTERN SwigPyClientData *qvx_NewClientData(PyObject *klass) {
  PyObject *destroy = klass ? PyObject_GetAttrString(klass, "__swig_destroy__") : 0;
  if (!destroy) PyErr_Clear();
  bool usable = !destroy || PyCFunction_Check(destroy);
  Py_XDECREF(destroy);
  return usable ? SwigPyClientData_New(klass) : 0;
}
SWIGINTERN void qvx_TypeNewClientData(swig_type_info *type, SwigPyClientData *data) {
  if (data) SWIG_TypeNewClientData(type, data);
}
#undef SWIG_NewClientData
#define SWIG_NewClientData(klass) qvx_NewClientData(klass)
#define SWIG_TypeNewClientData(type, data) qvx_TypeNewClientData(type, data)

/* The native pointer inside a proxy object, for native code of other
   modules, which holds the interpreter lock (the look-up of `this` may run
   Python code). None gives NULL; an object that carries no proxy gives false. */
SWIGEXPORT bool __PyConvertPtr(PyObject *obj, void *&ptr) {
  assert(binding::LockHolderOnThisThread() != 0);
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

/* Every module's proxy objects print with the bounded form above, through
   repr and through their __repr__ method alike, and keep to the chain rules
   above in `append` and when they go. */
%init %{
  {
    static PyMethodDef qvx_methods[] = {
      {"__repr__", qvx_SwigPyObject_repr2, METH_NOARGS, "returns object representation"},
      {"append", qvx_SwigPyObject_append, METH_O, "appends another 'this' object"},
    };
    PyTypeObject *qvx_proxy_type = SwigPyObject_type();
    for (PyMethodDef &qvx_method : qvx_methods) {
      PyObject *qvx_descriptor = PyDescr_NewMethod(qvx_proxy_type, &qvx_method);
      if (!qvx_descriptor || PyDict_SetItemString(qvx_proxy_type->tp_dict, qvx_method.ml_name, qvx_descriptor) < 0) {
        Py_XDECREF(qvx_descriptor);
        return NULL;
      }
      Py_DECREF(qvx_descriptor);
    }
    qvx_proxy_type->tp_repr = qvx_SwigPyObject_repr;
    qvx_proxy_type->tp_dealloc = qvx_SwigPyObject_dealloc;
    PyType_Modified(qvx_proxy_type);
  }
%}

/* The object itself. A method or a field getter never runs on a NULL
   object: None as the object itself is refused as argument 1. Destruction
   (the conversion that takes ownership) and field setters of NULL do
   nothing, as SWIG's own code for them does. Destruction also detaches the
   object from its proxy, so that a later use of the proxy gets the argument
   error and a second destruction does nothing; the object itself is
   destroyed here, or when the calls in flight on it return, and the
   wrapper's own delete is given NULL. Every other call borrows the object for
   its length. A module whose pointer type is named otherwise in its errors
   applies this to that type. */
%define %qvx_object_conversion(TYPE, DECLARED)
%typemap(in, noblock=1) TYPE *self (void *argp = 0, int res = 0, bool qvx_destroys = false, binding::Borrow qvx_borrow) {
  qvx_destroys = (($disown) & SWIG_POINTER_DISOWN) != 0;
  res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | 0);
  if (!SWIG_IsOK(res))
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument 1 of type '" DECLARED "'");
  if (qvx_destroys && argp) {
    SWIG_ConvertPtr($input, 0, $descriptor, SWIG_POINTER_CLEAR);
    qvx_DestroyWhenReturned<(($disown) & SWIG_POINTER_DISOWN) != 0>(reinterpret_cast< $ltype >(argp));
    argp = 0;
  }
  if (!qvx_borrow.Take(argp)) SWIG_fail;
  $1 = reinterpret_cast< $ltype >(argp);
}
%typemap(check) TYPE *self {
  if (!$1 && !qvx_destroys$argnum && !binding::IsFieldSetter("$symname"))
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument 1 of type '" DECLARED "'");
}
%enddef

%qvx_object_conversion(SWIGTYPE, "$type")
