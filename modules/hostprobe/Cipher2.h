// A keyless byte-chain scrambler: each byte is mixed with the one before it,
// the first with a fixed constant. Encode and Decode undo each other.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

class Cipher2 {
public:
    Cipher2();
    virtual ~Cipher2();

    // bytes (or str, as UTF-8) of any length: bytes of the same length, else None.
    PyObject* Encode(PyObject* text);
    PyObject* Decode(PyObject* text);
};
