import gc
import sys

import pytest

import CookieSweeper
import ImageKit
import _CookieSweeper
from conftest import hosts_in, make_store
from wrappers import argument_error, arity_error, exported, names


def test_module_functions_in_table_order():
    assert len(names("_CookieSweeper")) == 6
    assert exported(_CookieSweeper) == names("_CookieSweeper")


def other_proxy():
    return ImageKit.ImageBuffer(1, 1, 4)


def narrow_text_proxy():
    return ImageKit.NarrowText(b"x").pointer()


def wide_text_proxy():
    return ImageKit.WideText("x").pointer()


SWEEPER = object()  # stands for a live CookieSweeper in the table below
COUNT = None  # the call is refused for its number of arguments


@pytest.mark.parametrize(
    "function, arguments, position",
    [
        ("delete_CookieSweeper", (42,), 1),
        ("delete_CookieSweeper", (other_proxy,), 1),
        ("CookieSweeper_SetCallback", ("x", print), 1),
        ("CookieSweeper_SetCallback", (None, print), 1),
        ("CookieSweeper_SetCallback", (other_proxy, print), 1),
        ("CookieSweeper_DeleteUrlCache", (42, 0, b"x"), 1),
        ("CookieSweeper_DeleteUrlCache", (None, 0, b"x"), 1),
        ("CookieSweeper_DeleteUrlCache", (other_proxy, 0, b"x"), 1),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, 42), 3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, bytearray(b"x")), 3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, wide_text_proxy), 3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, "\udc80"), 3),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0), COUNT),
        ("CookieSweeper_DeleteUrlCache", (SWEEPER, 0, b"x", 1), COUNT),
        ("CookieSweeper_SetCallback", (SWEEPER,), COUNT),
        ("CookieSweeper_swiginit", (SWEEPER,), COUNT),
    ],
)
def test_argument_errors(isolated_store, function, arguments, position):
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
    with pytest.raises(TypeError) as raised:
        getattr(_CookieSweeper, function)(*values)
    expected = arity_error(function, len(values)) if position is COUNT else argument_error(function, position)
    assert str(raised.value) == expected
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
