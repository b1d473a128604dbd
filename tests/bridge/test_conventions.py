"""What scripts see of every module's argument and result conversions."""
import math
import sys

import pytest

import BindingProbe as probe
import collector
import _BindingProbe as raw


def error_text(function, position, declared):
    return f"in method '{function}', argument {position} of type '{declared}'"


INT_CASES = [
    (2147483647, 2147483647, None),
    (-2147483648, -2147483648, None),
    (True, 1, None),
    (2147483648, None, OverflowError),
    (-2147483649, None, OverflowError),
    (2**63 - 1, None, OverflowError),
    (2**64, None, TypeError),
    (-(2**63) - 1, None, TypeError),
    (1.5, None, TypeError),
    ("", None, TypeError),
    (None, None, TypeError),
]

FLOAT_CASES = [
    (3, 3.0, None),
    (True, 1.0, None),
    (0.1, 0.10000000149011612, None),
    (2**70, float(2**70), None),
    (3.4028234663852886e38, 3.4028234663852886e38, None),
    (1e39, None, OverflowError),
    (-1e39, None, OverflowError),
    (math.inf, None, OverflowError),
    (-math.inf, None, OverflowError),
    (10**400, None, TypeError),
    ("1", None, TypeError),
]

BOOL_CASES = [
    (True, True, None),
    (False, False, None),
    (1, True, None),
    (0, False, None),
    (-5, True, None),
    (2**63 - 1, True, None),
    (2**64, None, TypeError),
    (1.0, None, TypeError),
    ("x", None, TypeError),
]

DWORD_CASES = [
    (0, 0, None),
    (True, 1, None),
    (2**63, 2**63, None),
    (2**64 - 1, 2**64 - 1, None),
    (-1, None, OverflowError),
    (-(2**63), None, OverflowError),
    (-(2**63) - 1, None, TypeError),
    (2**64, None, TypeError),
    (1.0, None, TypeError),
]

BYTE_CASES = [
    (255, 255, None),
    (0, 0, None),
    (256, None, OverflowError),
    (-1, None, OverflowError),
    (2**64, None, TypeError),
    ("a", None, TypeError),
]

BOOL8_CASES = [
    (1, 1, None),
    (256, 0, None),
    (255, -1, None),
    (-128, -128, None),
    (2147483648, None, OverflowError),
    (2**64, None, TypeError),
]


@pytest.mark.parametrize(
    "function,declared,cases",
    [
        ("EchoInt", "int", INT_CASES),
        ("EchoFloat", "float", FLOAT_CASES),
        ("EchoBool", "bool", BOOL_CASES),
        ("EchoDWORD", "DWORD", DWORD_CASES),
        ("EchoBYTE", "BYTE", BYTE_CASES),
        ("EchoBOOL", "BOOL", BOOL8_CASES),
    ],
)
def test_scalar_arguments(function, declared, cases):
    echo = getattr(raw, function)
    for value, expected, error in cases:
        if error is None:
            result = echo(value)
            assert result == expected and type(result) is type(expected), (value, result)
        else:
            with pytest.raises(error) as caught:
                echo(value)
            assert type(caught.value) is error, value
            assert str(caught.value) == error_text(function, 1, declared), value


def test_nan_passes_where_the_module_lets_it():
    assert math.isnan(raw.EchoFloat(math.nan))


def test_results_keep_their_python_kinds():
    assert raw.LargeDWORD() == 2**63 + 5
    result = raw.NegativeBOOL()
    assert result == -1 and type(result) is int
    assert raw.EchoBYTE(200) == 200 and type(raw.EchoBYTE(200)) is int
    assert raw.EchoBool(7) is True
    assert raw.PassObject(None) is None
    marker = object()
    assert raw.PassObject(marker) is marker


def test_wide_text_arguments():
    assert raw.WideUnits(None) is None
    assert raw.WideUnits("abc") == [0x61, 0x62, 0x63]
    assert raw.WideUnits("a\U0001F600") == [0x61, 0x1F600]
    assert raw.WideUnits("\u00e9".encode()) == [0xE9]
    assert raw.WideUnits("abc") == raw.WideUnits(b"abc")
    for bad in (5, b"\xff\xfe", object(), raw.new_Widget()):
        with pytest.raises(TypeError) as caught:
            raw.WideUnits(bad)
        assert str(caught.value) == error_text("WideUnits", 1, "WCHAR const *")


def test_narrow_text_arguments():
    assert raw.NarrowBytes(None) is None
    assert raw.NarrowBytes(b"abc") == b"abc"
    assert raw.NarrowBytes("\u00e9") == "\u00e9".encode()
    for bad in (5, bytearray(b"x"), raw.new_Widget()):
        with pytest.raises(TypeError) as caught:
            raw.NarrowBytes(bad)
        assert str(caught.value) == error_text("NarrowBytes", 1, "char const *")


def test_text_proxies_from_another_module_are_accepted():
    import ImageKit

    wide = ImageKit.WideText("h\u00e9")
    narrow = ImageKit.NarrowText(b"hi")
    assert raw.WideUnits(wide.pointer()) == [0x68, 0xE9]
    assert raw.NarrowBytes(narrow.pointer()) == b"hi"
    # Each only where its own type is expected.
    with pytest.raises(TypeError):
        raw.WideUnits(narrow.pointer())
    with pytest.raises(TypeError):
        raw.NarrowBytes(wide.pointer())


def test_one_registry_for_every_module():
    import ImageKit  # noqa: F401  (a second binding module)

    registries = [name for name in sys.modules if name.startswith("swig_runtime_data")]
    assert registries == ["swig_runtime_data4"]


def test_pointer_arguments():
    widget = raw.new_Widget()
    assert raw.IsNullPointer(None) is True
    assert raw.IsNullPointer(widget) is False
    with pytest.raises(TypeError) as caught:
        raw.IsNullPointer(5)
    assert str(caught.value) == error_text("IsNullPointer", 1, "void *")
    ticker = raw.new_Ticker()
    with pytest.raises(TypeError) as caught:
        raw.Widget_Address(ticker)
    assert str(caught.value) == error_text("Widget_Address", 1, "Widget *")
    raw.delete_Ticker(ticker)
    raw.delete_Widget(widget)


def test_none_as_the_object_itself():
    with pytest.raises(TypeError) as caught:
        raw.Widget_Address(None)
    assert str(caught.value) == error_text("Widget_Address", 1, "Widget *")
    assert raw.delete_Widget(None) is None


def test_converted_pointer_helper():
    widget = probe.Widget()
    assert raw.ConvertPointer(None) == (True, 0)
    assert raw.ConvertPointer(5) == (False, 1)
    assert raw.ConvertPointer(widget) == (True, widget.Address())
    assert raw.ConvertPointer(widget.this) == (True, widget.Address())
    assert widget.this.own()


def test_arity_errors_and_function_kinds():
    with pytest.raises(TypeError) as caught:
        raw.Ticker_FireTextAndNumber(raw.new_Ticker(), b"x")
    assert str(caught.value) == "Ticker_FireTextAndNumber expected 3 arguments, got 2"
    with pytest.raises(TypeError) as caught:
        raw.Ticker_FireTextAndNumber(raw.new_Ticker(), b"x", 1.0, 2)
    assert str(caught.value) == "Ticker_FireTextAndNumber expected 3 arguments, got 4"
    with pytest.raises(TypeError):
        raw.new_Widget(1)  # no-argument function
    with pytest.raises(TypeError):
        raw.Widget_Address()  # one-object function
    with pytest.raises(TypeError):
        raw.EchoInt(value=1)  # no keywords anywhere


def test_native_object_destroyed_once_with_its_proxy():
    with collector.paused():
        before = raw.WidgetsAlive()
        widget = probe.Widget()
        assert raw.WidgetsAlive() == before + 1
        del widget
        assert raw.WidgetsAlive() == before
        widget = probe.Widget()
        raw.delete_Widget(widget)
        assert raw.WidgetsAlive() == before
        assert not widget.this.own()
        del widget
        assert raw.WidgetsAlive() == before
