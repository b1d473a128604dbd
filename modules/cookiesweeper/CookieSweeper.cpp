/*
 * Runs the cookie sweep for the scripts and hands its outcome back as a Python int.
 */
#include "modules/cookiesweeper/CookieSweeper.h"

#include "modules/cookiesweeper/CookieSweep.h"

CookieSweeper::CookieSweeper() = default;

CookieSweeper::~CookieSweeper() = default;

void CookieSweeper::SetCallback(PyObject* callback) { PyCallback::SetCallback(callback); }

PyObject* CookieSweeper::DeleteUrlCache(int /*unused*/, const char* domain) {
    // 0 also covers a store that could not be read or changed.
    int found = DeleteCookiesWhoseDomainContains(domain) ? 1 : 0;
    return Py_BuildValue("i", found);
}
