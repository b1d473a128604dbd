import gc
import sys

import pytest

import CookieSweeper
import ImageKit
import _CookieSweeper
from conftest import hosts_in, make_store


def test_module_functions_in_table_order():
    names = [name for name in vars(_CookieSweeper) if not name.startswith("__")]
    assert names == ["new_CookieSweeper", "delete_CookieSweeper", "CookieSweeper_SetCallback",
                     "CookieSweeper_DeleteUrlCache", "CookieSweeper_swigregister", "CookieSweeper_swiginit"]


def test_new_gives_an_owned_proxy():
    proxy = _CookieSweeper.new_CookieSweeper()
    assert type(proxy).__name__ == "SwigPyObject"
    assert proxy.own() is True
    assert _CookieSweeper.delete_CookieSweeper(proxy) is None
    assert proxy.own() is False


def test_delete_of_none_destroys_nothing():
    assert _CookieSweeper.delete_CookieSweeper(None) is None


def other_proxy():
    return ImageKit.ImageBuffer(1, 1, 4)


def narrow_text_proxy():
    return ImageKit.NarrowText(b"x").pointer()


def wide_text_proxy():
    return ImageKit.WideText("x").pointer()


def arg1(name):
    return f"in method '{name}', argument 1 of type 'CookieSweeper *'"


SWEEPER = object()  # stands for a live CookieSweeper in the table below
ARG3 = "in method 'CookieSweeper_DeleteUrlCache', argument 3 of type 'char const *'"


@pytest.mark.parametrize(
    "function, arguments, error, text",
    [
        ("delete_CookieSweeper", (42,), TypeError, arg1("delete_CookieSweeper")),
        ("delete_CookieSweeper", (other_proxy,), TypeError, arg1("delete_CookieSweeper")),
        ("CookieSweeper_SetCallback", ("x", print), TypeError, arg1("CookieSweeper_SetCallback")),
        ("CookieSweeper_SetCallback", (None, print), TypeError, arg1("CookieSweeper_SetCallback")),
        ("CookieSweeper_SetCallback", (other_proxy, print), TypeError, arg1("CookieSweeper_SetCallback")),
        ("CookieSweeper_DeleteUrlCache", (42, 0, b"x"), TypeError, arg1("CookieSweeper_DeleteUrlCache")),
        ("CookieSweeper_DeleteUrlCache", (None, 0, b"x"), TypeError, arg1("CookieSweeper_DeleteUrlCache")),
        ("CookieSweeper_DeleteUrlCache", (other_proxy, 0, b"x"), TypeError, arg1("CookieSweeper_DeleteUrlCache")),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, 42), TypeError, ARG3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, bytearray(b"x")), TypeError, ARG3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, wide_text_proxy), TypeError, ARG3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, "\udc80"), TypeError, ARG3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0), TypeError,
         "CookieSweeper_DeleteUrlCache expected 3 arguments, got 2"),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, b"x", 1), TypeError,
         "CookieSweeper_DeleteUrlCache expected 3 arguments, got 4"),
        ("CookieSweeper_SetCallback", (SWEEPER,), TypeError, "CookieSweeper_SetCallback expected 2 arguments, got 1"),
        ("CookieSweeper_swiginit", (SWEEPER,), TypeError, "swiginit expected 2 arguments, got 1"),
    ],
)
def test_argument_errors(isolated_store, function, arguments, error, text):
    make_store(isolated_store, [".x.example"])
    sweeper = CookieSweeper.CookieSweeper()
    keep = []
    values = []
    for value in arguments:
        if value is SWEEPER:
            value = sweeper
        elif callable(value) and value is not print:
            value = value()
            keep.append(value)
        values.append(value)
    with pytest.raises(error) as raised:
        getattr(_CookieSweeper, function)(*values)
    assert str(raised.value) == text
    assert hosts_in(isolated_store) == [".x.example"]


def test_no_function_takes_keywords():
    sweeper = CookieSweeper.CookieSweeper()
    with pytest.raises(TypeError):
        _CookieSweeper.CookieSweeper_DeleteUrlCache(sweeper, 0, domain=b"x")


def test_char_proxy_is_a_domain_text(isolated_store):
    make_store(isolated_store, [".x.example", ".y.example"])
    text = ImageKit.NarrowText(b"X.EX")
    assert CookieSweeper.CookieSweeper().DeleteUrlCache(0, text.pointer()) == 1
    assert hosts_in(isolated_store) == [".y.example"]


def test_callback_is_held_never_called_and_dropped_with_the_object(isolated_store):
    make_store(isolated_store, [".x.example"])
    calls = []

    def callback(*args):
        calls.append(args)

    base = sys.getrefcount(callback)
    sweeper = CookieSweeper.CookieSweeper()
    assert sweeper.SetCallback(callback) is None
    assert sys.getrefcount(callback) == base + 1
    sweeper.SetCallback(callback)
    assert sys.getrefcount(callback) == base + 1
    assert sweeper.DeleteUrlCache(0, b"x") == 1
    del sweeper
    gc.collect()
    assert sys.getrefcount(callback) == base
    assert calls == []


def test_callback_cleared_with_none_and_by_explicit_delete():
    def callback():
        pass

    base = sys.getrefcount(callback)
    sweeper = CookieSweeper.CookieSweeper()
    sweeper.SetCallback(callback)
    sweeper.SetCallback(None)
    assert sys.getrefcount(callback) == base
    sweeper.SetCallback(callback)
    _CookieSweeper.delete_CookieSweeper(sweeper)
    assert sys.getrefcount(callback) == base
    assert sweeper.thisown is False
    del sweeper  # its proxy no longer owns the object: destroyed once only


def test_swigregister_and_swiginit_attach_the_proxy():
    class Holder:
        pass

    assert _CookieSweeper.CookieSweeper_swigregister(CookieSweeper.CookieSweeper) is None
    holder = Holder()
    proxy = _CookieSweeper.new_CookieSweeper()
    assert _CookieSweeper.CookieSweeper_swiginit(holder, proxy) is None
    assert holder.this is proxy
    assert _CookieSweeper.CookieSweeper_DeleteUrlCache(holder, 0, b"") == 0
    _CookieSweeper.delete_CookieSweeper(holder)
    assert proxy.own() is False
