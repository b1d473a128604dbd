%module BindingProbe
%include "conventions.i"

%{
#include "tests/bridge/BindingProbe.h"
%}

%warnfilter(401) Ticker;
%include "tests/bridge/BindingProbe.h"
