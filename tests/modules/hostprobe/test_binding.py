"""What the scripts see of _HostProbe's binding: its function table, the
argument errors of every declared position, counts and result kinds."""
import pytest

import HostProbe
import _HostProbe
from wrappers import MODULES, UNCHECKED, argument_error, arity_error, exported

# Every function of the module, in table order, with its kind and the
# declared type of each argument.
TABLE = [(function, "tuple" if kind[0] == "tuple" else kind, declared)
         for function, kind, declared, _ in MODULES["_HostProbe"][1]]

DECLARED = {function: declared for function, _, declared in TABLE}

CLASSES = {
    "PreventScreenSaver *": HostProbe.PreventScreenSaver,
    "PyDeviceDetector *": HostProbe.PyDeviceDetector,
    "Cipher *": HostProbe.Cipher,
    "Cipher2 *": HostProbe.Cipher2,
}

NEIGHBOUR = {
    "PreventScreenSaver *": "PyDeviceDetector *",
    "PyDeviceDetector *": "PreventScreenSaver *",
    "Cipher *": "Cipher2 *",
    "Cipher2 *": "Cipher *",
}

# A value each declared type accepts, and one of the wrong kind.
GOOD = {"BYTE": 1, "BOOL": 1, "DWORD": 1, "WCHAR const *": "/", **dict.fromkeys(UNCHECKED, b"0123456789abcdef")}
WRONG = {"BYTE": "1", "BOOL": "1", "DWORD": 1.0, "WCHAR const *": 5}


def good_value(declared):
    if declared in CLASSES:
        return CLASSES[declared]()
    return GOOD[declared]


def wrong_value(declared):
    if declared in CLASSES:
        # A proxy of the nearest other class of this module.
        return CLASSES[NEIGHBOUR[declared]]()
    return WRONG[declared]


def declared_positions():
    for function, _, declared in TABLE:
        for index, kind in enumerate(declared):
            if kind not in UNCHECKED:
                yield function, index, kind


def test_function_table_in_order():
    functions = exported(_HostProbe)
    assert functions == [function for function, _, _ in TABLE]
    assert len(functions) == 41
    assert [kind for _, kind, _ in TABLE].count("none") == 5
    assert [kind for _, kind, _ in TABLE].count("one") == 15  # swigregister is one-object here
    assert [kind for _, kind, _ in TABLE].count("tuple") == 21


def test_forty_argument_errors():
    assert len(list(declared_positions())) == 40


@pytest.mark.parametrize("function,index,declared", list(declared_positions()),
                         ids=lambda v: str(v))
def test_argument_error_of_every_declared_position(function, index, declared):
    arguments = [good_value(kind) for kind in DECLARED[function]]
    arguments[index] = wrong_value(declared)
    with pytest.raises(TypeError) as caught:
        getattr(_HostProbe, function)(*arguments)
    assert type(caught.value) is TypeError
    assert str(caught.value) == argument_error(function, index + 1)


@pytest.mark.parametrize("function,kind,declared", [row for row in TABLE if row[1] == "tuple"],
                         ids=lambda v: str(v))
def test_arity_errors_of_argument_tuple_functions(function, kind, declared):
    count = len(declared)
    for given in (count - 1, count + 1):
        with pytest.raises(TypeError) as caught:
            getattr(_HostProbe, function)(*([None] * given))
        assert str(caught.value) == arity_error(function, given)


@pytest.mark.parametrize("function,kind,declared", [row for row in TABLE if row[1] != "tuple"],
                         ids=lambda v: str(v))
def test_interpreter_checks_the_other_counts(function, kind, declared):
    with pytest.raises(TypeError) as caught:
        getattr(_HostProbe, function)(*([None] * (len(declared) + 1)))
    assert "argument" in str(caught.value) and "in method" not in str(caught.value)


def test_no_keywords():
    with pytest.raises(TypeError):
        _HostProbe.PyDeviceDetector_GetDriveType(HostProbe.PyDeviceDetector(), drive=1)


DRIVE_CASES = [
    (255, None), (0, None), (True, None),
    (256, OverflowError), (-1, OverflowError), (2**63 - 1, OverflowError),
    (-(2**63) - 1, TypeError), (2**64, TypeError), (1.0, TypeError), ("1", TypeError), (None, TypeError),
]


@pytest.mark.parametrize("value,error", DRIVE_CASES)
def test_byte_argument(value, error):
    detector = HostProbe.PyDeviceDetector()
    if error is None:
        assert _HostProbe.PyDeviceDetector_GetDriveType(detector, value) == "DRIVE UNKNOWN"
        return
    with pytest.raises(error) as caught:
        _HostProbe.PyDeviceDetector_GetDriveType(detector, value)
    assert type(caught.value) is error
    assert str(caught.value) == argument_error("PyDeviceDetector_GetDriveType", 2)


DOOR_CASES = [
    (1, None), (256, None), (255, None), (-2147483648, None), (2147483647, None), (False, None),
    (2147483648, OverflowError), (-2147483649, OverflowError),
    (2**64, TypeError), ("1", TypeError), (1.0, TypeError),
]


@pytest.mark.parametrize("value,error", DOOR_CASES)
def test_bool_argument(value, error):
    detector = HostProbe.PyDeviceDetector()
    call = _HostProbe.PyDeviceDetector_ChangeDoorStatus
    if error is None:
        assert call(detector, 0, value) == 0
        return
    with pytest.raises(error) as caught:
        call(detector, 0, value)
    assert type(caught.value) is error
    assert str(caught.value) == argument_error("PyDeviceDetector_ChangeDoorStatus", 3)


def test_first_failing_position_is_reported():
    detector = HostProbe.PyDeviceDetector()
    with pytest.raises(OverflowError) as caught:
        _HostProbe.PyDeviceDetector_ChangeDoorStatus(detector, 300, "x")
    assert str(caught.value) == argument_error("PyDeviceDetector_ChangeDoorStatus", 2)


SETTING_CASES = [
    (2**64 - 1, None), (0, None), (2**63, None),
    (-1, OverflowError), (-(2**63), OverflowError),
    (2**64, TypeError), (-(2**63) - 1, TypeError), (1.0, TypeError),
]


@pytest.mark.parametrize("value,error", SETTING_CASES)
def test_dword_argument(value, error):
    detector = HostProbe.PyDeviceDetector()
    call = _HostProbe.PyDeviceDetector_SetVGASpecialSetting
    if error is None:
        assert call(detector, value) == 0
        return
    with pytest.raises(error) as caught:
        call(detector, value)
    assert type(caught.value) is error
    assert str(caught.value) == argument_error("PyDeviceDetector_SetVGASpecialSetting", 2)


@pytest.mark.parametrize("function,arguments,expected", [
    ("PyDeviceDetector_IsDiscDriveEmpty", (0,), 1),
    ("PyDeviceDetector_SetDetectorCallback", (None,), 1),
    ("PyDeviceDetector_CheckIsDVDOnHDD", (None,), 0),
    ("PyDeviceDetector_GetACLineStatus", (), 0),
    ("PyDeviceDetector_GetVGASpecialCaps", (), 0),
])
def test_results_are_ints_not_bools(function, arguments, expected):
    result = getattr(_HostProbe, function)(HostProbe.PyDeviceDetector(), *arguments)
    assert result == expected and type(result) is int


def test_none_as_the_object_itself():
    for function, kind, declared in TABLE:
        if not declared or declared[0] not in CLASSES:
            continue
        arguments = [None] + [good_value(d) for d in declared[1:]]
        if function.startswith("delete_"):
            assert getattr(_HostProbe, function)(*arguments) is None
            continue
        with pytest.raises(TypeError) as caught:
            getattr(_HostProbe, function)(*arguments)
        assert str(caught.value) == argument_error(function, 1)


def test_object_positions_pass_anything_through():
    codec = HostProbe.Cipher()
    assert _HostProbe.Cipher_Encode(codec, 5) is None
    assert _HostProbe.Cipher_SetParam(codec, object()) is None
    assert _HostProbe.Cipher2_Decode(HostProbe.Cipher2(), None) is None
    detector = HostProbe.PyDeviceDetector()
    assert _HostProbe.PyDeviceDetector_GetDriveFriendlyNameStr(detector, None) == "/"


def test_deleting_the_proxy_destroys_the_callable_holder():
    import sys

    detector = HostProbe.PyDeviceDetector()
    callback = lambda: None  # noqa: E731
    base = sys.getrefcount(callback)
    detector.SetDetectorCallback(callback)
    assert sys.getrefcount(callback) == base + 1
    del detector
    assert sys.getrefcount(callback) == base
