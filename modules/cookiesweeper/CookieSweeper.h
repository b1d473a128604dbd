// Deletes the user's HTTP cookies by domain. Holds a Python callable for the
// scripts, as every callback object does, and never calls it.
#pragma once

#include "bridge/PyCallback.h"

class CookieSweeper : public PyCallback {
public:
    CookieSweeper();
    ~CookieSweeper() override;

    // Holds `callback` (None clears it).
    void SetCallback(PyObject* callback);
    // Deletes every stored cookie whose domain contains `domain` (NULL reads
    // as "(null)"), ignoring case. The first argument is not used. A new
    // Python int: 1 when a cookie was deleted, else 0.
    PyObject* DeleteUrlCache(int unused, const char* domain);
};
