%module CookieSweeper
%include "conventions.i"

%{
#include "modules/cookiesweeper/CookieSweeper.h"
%}

/* PyCallback stays undeclared: the scripts see no base class. */
class CookieSweeper {
public:
    CookieSweeper();
    virtual ~CookieSweeper();
    void SetCallback(PyObject* callback);
    PyObject* DeleteUrlCache(int unused, const char* domain);
};
