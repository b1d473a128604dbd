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
def chained():
    # a ticker, then a widget, then another ticker (each append goes right
    # after the proxy appended to)
    first, ticker, widget = raw.new_Ticker(), raw.new_Ticker(), raw.new_Widget()
    first.append(ticker)
    first.append(widget)
    return first, widget, ticker
"""
CYCLE = "append: the link would close a cycle of proxy objects"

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
    ("raw.NarrowBytes(chained()[0])", "in method 'NarrowBytes', argument 1 of type 'char const *'"),
    # No chain runs back into itself: the link that would make one is refused.
    ("p = raw.new_Ticker(); p.append(p)", CYCLE),
    ("first, widget, ticker = chained(); first.append(ticker)", CYCLE),
    ("first, widget, ticker = chained(); widget.append(first.next())", CYCLE),
    ("import FilmWriter, _FilmWriter as fw; p = fw.new_CMovieMaker(); p.append(p)", CYCLE),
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


def test_a_chain_gives_its_first_proxy_of_each_type():
    done = run_script(SETUP + """
first, widget, ticker = chained()
print(raw.ConvertPointer(widget) == (True, raw.Widget_Address(widget)),
      raw.Widget_Address(first) == raw.Widget_Address(widget),
      raw.IsNullPointer(first), raw.ConvertPointer(first)[0])
""", timeout=30)
    assert done.returncode == 0 and done.stdout == "True True False True\n", describe(done)


def test_the_printed_form_of_a_chain_shows_each_proxy():
    done = run_script(SETUP + """
def alone(proxy, name):
    return f"<Swig Object of type '{name}' at {id(proxy):#x}>"
first, widget, ticker = chained()
print(repr(ticker) == alone(ticker, "Ticker *"), first.__repr__() == str(first) == repr(first))
print(repr(first) == alone(first, "Ticker *") + alone(widget, "Widget *") + alone(ticker, "Ticker *"))
""", timeout=30)
    assert done.returncode == 0 and done.stdout == "True True\nTrue\n", describe(done)
