// AES-128 in CBC mode without padding, under a key and an initialisation
// vector that the scripts set. The module holds no key of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

class Cipher {
public:
    Cipher();
    virtual ~Cipher();
    // The key lives in this object only.
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;

    // A tuple of two 16-byte bytes objects (key, initialisation vector):
    // the int 1 when both were stored, else None with the old ones kept.
    PyObject* SetParam(PyObject* param);
    // bytes (or str, as UTF-8) of a nonzero multiple of 16 bytes: the result
    // as bytes of the same length, else None. Each call starts from the
    // stored initialisation vector.
    PyObject* Encode(PyObject* text);
    PyObject* Decode(PyObject* text);

private:
    PyObject* crypt(bool encrypt, PyObject* text);

    std::string m_strKey;
    std::string m_strIV;
};
