%module BindingProbe
%include "conventions.i"

%{
#include "tests/bridge/BindingProbe.h"
%}

%warnfilter(401) Ticker;
/* Its delete waits for HoldWidget calls in flight; the declared destructor
   gives way to the one the macro adds. */
%warnfilter(302) Widget::~Widget;
%qvx_lends(Widget, $self)
%include "tests/bridge/BindingProbe.h"
