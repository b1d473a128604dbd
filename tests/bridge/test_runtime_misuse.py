"""Misuse of the proxy runtime is refused with TypeError rather than ending
or hanging the process."""
import pytest

from scripts import describe, run_script

SETUP = """
import BindingProbe as probe, _BindingProbe as raw
class Plain:
    pass
def looped():
    obj = Plain()
    obj.this = obj
    return obj
def cycle():
    first, second = Plain(), Plain()
    first.this, second.this = second, first
    return first
class Endless:
    __slots__ = ()
    def __getattr__(self, name):
        return Endless()
def selfchained(make=raw.new_Ticker):
    proxy = make()
    proxy.append(proxy)
    return proxy
def ringed():
    # a ticker ahead of a ring of a ticker and a widget
    first, ticker, widget = raw.new_Ticker(), raw.new_Ticker(), raw.new_Widget()
    first.append(ticker)
    first.append(widget)
    first.append(ticker)
    return first, ticker, widget
"""

CASES = [
    ("raw.Widget_swiginit(probe.Widget(), 5)", None),
    ("raw.Widget_swiginit(Plain(), 5)", None),
    ("raw.Widget_swiginit(looped(), raw.new_Widget())", None),
    ("raw.Widget_Address(looped())", "in method 'Widget_Address', argument 1 of type 'Widget *'"),
    ("raw.Widget_Address(cycle())", "in method 'Widget_Address', argument 1 of type 'Widget *'"),
    ("raw.Widget_Address(Endless())", "in method 'Widget_Address', argument 1 of type 'Widget *'"),
    ("raw.IsNullPointer(looped())", "in method 'IsNullPointer', argument 1 of type 'void *'"),
    ("raw.WideUnits(looped())", "in method 'WideUnits', argument 1 of type 'WCHAR const *'"),
    ("raw.delete_Widget(looped())", "in method 'delete_Widget', argument 1 of type 'Widget *'"),
    ("raw.Widget_Address(selfchained())", "in method 'Widget_Address', argument 1 of type 'Widget *'"),
    ("raw.delete_Widget(selfchained())", "in method 'delete_Widget', argument 1 of type 'Widget *'"),
    ("raw.WideUnits(selfchained())", "in method 'WideUnits', argument 1 of type 'WCHAR const *'"),
    ("raw.NarrowBytes(ringed()[0])", "in method 'NarrowBytes', argument 1 of type 'char const *'"),
    ("raw.WideUnits(selfchained(raw.new_Widget))", "in method 'WideUnits', argument 1 of type 'WCHAR const *'"),
    ("import _FilmWriter as fw; p = fw.new_CMovieMaker(); p.append(p); fw.CMovieMaker_initWithURL(p, p)",
     "in method 'CMovieMaker_initWithURL', argument 2 of type 'wchar_t const *'"),
]


@pytest.mark.parametrize("call,text", CASES, ids=[case[0] for case in CASES])
def test_refused(call, text):
    done = run_script(SETUP + f"""
try:
    {call}
    print("accepted")
except TypeError as error:
    print("TypeError", error)
""", timeout=30)
    assert done.returncode == 0 and done.stdout.startswith("TypeError"), describe(done)
    if text:
        assert done.stdout == f"TypeError {text}\n"


def test_well_formed_uses_still_work():
    done = run_script(SETUP + """
widget = probe.Widget()
holder = Plain()
holder.this = widget
print(raw.Widget_Address(holder) == widget.Address(), raw.ConvertPointer(looped()))
other = Plain()
raw.Widget_swiginit(other, raw.new_Widget())
raw.Widget_swiginit(other, raw.new_Widget())
print(raw.Widget_Address(other) != 0)
""", timeout=30)
    assert done.returncode == 0 and done.stdout == "True (False, 1)\nTrue\n", describe(done)


def test_a_chain_that_runs_back_into_itself_gives_its_first_proxy_of_each_type():
    done = run_script(SETUP + """
widget = selfchained(raw.new_Widget)
first, ticker, ring_widget = ringed()
print(raw.ConvertPointer(widget) == (True, raw.Widget_Address(widget)),
      raw.Widget_Address(first) == raw.Widget_Address(ring_widget),
      raw.IsNullPointer(widget), raw.ConvertPointer(first)[0])
""", timeout=30)
    assert done.returncode == 0 and done.stdout == "True True False True\n", describe(done)


def test_the_printed_form_of_a_chain_shows_each_proxy_once():
    done = run_script(SETUP + """
def alone(proxy, name):
    return f"<Swig Object of type '{name}' at {id(proxy):#x}>"
widget = selfchained(raw.new_Widget)
first, ticker, ring_widget = ringed()
print(repr(widget) == alone(widget, "Widget *"), widget.__repr__() == str(widget) == repr(widget))
print(repr(first) == alone(first, "Ticker *") + alone(ticker, "Ticker *") + alone(ring_widget, "Widget *"))
""", timeout=30)
    assert done.returncode == 0 and done.stdout == "True True\nTrue\n", describe(done)
