"""What scripts see of the _LayerMixer module: its functions, their argument
conversions and errors, and the records and objects they handle."""
import ctypes
import math

import pytest

import ImageKit
import LayerMixer
import _LayerMixer
from wrappers import COMPOSITE_OVERLOADS, argument_error, arity_error, exported, names


def test_the_nineteen_functions_in_table_order_and_nothing_else():
    assert len(names("_LayerMixer")) == 19
    assert exported(_LayerMixer) == names("_LayerMixer")


def test_orientation_table_is_exported_data():
    library = ctypes.CDLL(_LayerMixer.__file__)
    table = (ctypes.c_int * 8).in_dll(library, "g_MapOrientationToAngle")
    assert list(table) == [0, 0, 180, 180, 90, 270, 270, 90]


def test_a_new_mixer_uninitializes_at_once():
    proxy = _LayerMixer.new_LayerMixer()
    assert _LayerMixer.LayerMixer_Uninitialize(proxy) == 0
    _LayerMixer.delete_LayerMixer(proxy)


def test_delete_of_no_record_frees_nothing():
    assert _LayerMixer.delete_ROI(None) is None


def test_uninitialize_returns_zero_and_the_object_stays_usable():
    mixer = LayerMixer.LayerMixer()
    assert mixer.Uninitialize() == 0
    assert mixer.Uninitialize() == 0
    dst, src = ImageKit.ImageBuffer(1, 1, 4), ImageKit.ImageBuffer(1, 1, 4)
    src.Write(b"\xff\xff\xff\xff")
    mixer.CompositeWithBuffer(dst, src, 0, 0, 0, 1.0, 1)
    assert dst.Read() == b"\xfe\xfe\xfe\xff"


# ---- ROI records ----

INT_FIELDS = ["nLeft", "nTop", "nWidth", "nHeight"]


@pytest.fixture
def roi():
    record = ImageKit.new_roi(1, 2, 3, 4, 0.5)
    yield record
    _LayerMixer.delete_ROI(record)


def test_records_made_elsewhere_read_as_made(roi):
    values = [getattr(_LayerMixer, f"ROI_{f}_get")(roi) for f in INT_FIELDS + ["fAngle"]]
    assert values == [1, 2, 3, 4, 0.5]


@pytest.mark.parametrize("field", INT_FIELDS)
def test_int_fields_store_and_refuse_out_of_range(roi, field):
    setter, getter = getattr(_LayerMixer, f"ROI_{field}_set"), getattr(_LayerMixer, f"ROI_{field}_get")
    assert setter(roi, -5) is None
    assert getter(roi) == -5
    for value, error in [(2**31, OverflowError), (-(2**31) - 1, OverflowError), ("7", TypeError), (1.5, TypeError)]:
        with pytest.raises(error) as raised:
            setter(roi, value)
        assert str(raised.value) == argument_error(f"ROI_{field}_set", 2)
        assert getter(roi) == -5


def test_angle_is_narrowed_to_single_precision(roi):
    _LayerMixer.ROI_fAngle_set(roi, 0.1)
    assert _LayerMixer.ROI_fAngle_get(roi) == 0.10000000149011612
    _LayerMixer.ROI_fAngle_set(roi, 3)
    assert _LayerMixer.ROI_fAngle_get(roi) == 3.0


@pytest.mark.parametrize("value, error", [(1e39, OverflowError), (math.inf, OverflowError),
                                          (math.nan, OverflowError), ("1", TypeError)])
def test_angle_refuses_values_a_float_cannot_hold(roi, value, error):
    with pytest.raises(error) as raised:
        _LayerMixer.ROI_fAngle_set(roi, value)
    assert str(raised.value) == argument_error("ROI_fAngle_set", 2)
    assert _LayerMixer.ROI_fAngle_get(roi) == 0.5


def test_setter_on_none_stores_nothing_but_still_converts():
    assert _LayerMixer.ROI_nTop_set(None, 3) is None
    with pytest.raises(TypeError) as raised:
        _LayerMixer.ROI_nTop_set(None, "x")
    assert str(raised.value) == argument_error("ROI_nTop_set", 2)


@pytest.mark.parametrize("field", INT_FIELDS + ["fAngle"])
def test_getters_refuse_none_and_other_pointer_types(field):
    getter = getattr(_LayerMixer, f"ROI_{field}_get")
    for value in (None, ImageKit.ImageBuffer(1, 1, 4), 5):
        with pytest.raises(TypeError) as raised:
            getter(value)
        assert str(raised.value) == argument_error(f"ROI_{field}_get", 1)


def test_delete_roi_refuses_other_types():
    with pytest.raises(TypeError) as raised:
        _LayerMixer.delete_ROI(ImageKit.ImageBuffer(1, 1, 4))
    assert str(raised.value) == argument_error("delete_ROI", 1)


def test_delete_roi_takes_the_record():
    record = ImageKit.new_roi(0, 0, 0, 0, 0.0)
    assert _LayerMixer.delete_ROI(record) is None


# ---- CompositeWithSetting: the count alone picks the form ----

def setting_args(buffer, *extra, region=(0, 0, 0, 0, 0.0)):
    return [LayerMixer.LayerMixer(), buffer, region, 1, 1, 0xFFFFFFFF, 1.0, 0, 1, *extra]


@pytest.mark.parametrize("count", [0, 1, 2, 8, 12, 13])
def test_wrong_counts_raise_not_implemented_and_touch_nothing(count):
    buffer = ImageKit.ImageBuffer(6, 6, 4)
    args = (setting_args(buffer, 0, 0) + [0, 0])[:count]
    with pytest.raises(NotImplementedError) as raised:
        _LayerMixer.LayerMixer_CompositeWithSetting(*args)
    assert str(raised.value) == COMPOSITE_OVERLOADS
    assert buffer.Calls() == []
    assert buffer.Read() == bytes(6 * 6 * 4)


def test_the_proxy_class_passes_wrong_counts_on():
    with pytest.raises(NotImplementedError) as raised:
        LayerMixer.LayerMixer().CompositeWithSetting(None)
    assert str(raised.value) == COMPOSITE_OVERLOADS


def alpha_map(buffer):
    """Which pixels of a 4-byte buffer were drawn, as rows of 0 and 1."""
    data, width = buffer.Read(), buffer.Width()
    alphas = [1 if data[k + 3] else 0 for k in range(0, len(data), 4)]
    return [alphas[y * width:(y + 1) * width] for y in range(buffer.Height())]


@pytest.mark.parametrize("extra, drawn", [
    ((), "frame"),
    ((0,), "frame"),
    ((1,), "vertical"),
    ((1, 0), "vertical"),
    ((1, 1), "horizontal"),
    ((0, 1), "frame"),
])
def test_defaults_of_the_shorter_forms(extra, drawn):
    buffer = ImageKit.ImageBuffer(5, 5, 4)
    _LayerMixer.LayerMixer_CompositeWithSetting(*setting_args(buffer, *extra))
    expected = {
        "frame": [[0] * 5, [0, 1, 1, 1, 0], [0, 1, 0, 1, 0], [0, 1, 1, 1, 0], [0] * 5],
        "vertical": [[0, 1, 0, 0, 0]] * 5,
        "horizontal": [[0] * 5, [1] * 5, [0] * 5, [0] * 5, [0] * 5],
    }[drawn]
    assert alpha_map(buffer) == expected


@pytest.mark.parametrize("position, value, error", [
    (1, None, TypeError),
    (1, 3, TypeError),
    (2, 3, TypeError),
    (2, "roi", TypeError),
    (4, "1", TypeError),
    (5, 2**31, OverflowError),
    (6, -1, OverflowError),
    (6, 2**64, TypeError),
    (6, 1.0, TypeError),
    (7, math.nan, OverflowError),
    (7, math.inf, OverflowError),
    (7, "x", TypeError),
    (8, None, TypeError),
    (9, 1.5, TypeError),
    (10, "1", TypeError),
    (11, "1", TypeError),
])
def test_setting_argument_errors(position, value, error):
    buffer = ImageKit.ImageBuffer(4, 4, 4)
    args = setting_args(buffer, 1, 1)
    if value == "roi":
        value = ImageKit.new_roi(0, 0, 0, 0, 0.0)
    args[position - 1] = value
    with pytest.raises(error) as raised:
        _LayerMixer.LayerMixer_CompositeWithSetting(*args)
    assert str(raised.value) == argument_error("LayerMixer_CompositeWithSetting", position)
    assert buffer.Calls() == []


def test_tenth_argument_of_the_ten_form_is_checked_too():
    args = setting_args(ImageKit.ImageBuffer(4, 4, 4), "1")
    with pytest.raises(TypeError) as raised:
        _LayerMixer.LayerMixer_CompositeWithSetting(*args)
    assert str(raised.value) == argument_error("LayerMixer_CompositeWithSetting", 10)


@pytest.mark.parametrize("region", [None, 7, "text", [1, 2, 3, 4, 0.0], object()])
def test_any_object_is_taken_as_the_region(region):
    buffer = ImageKit.ImageBuffer(3, 3, 4)
    assert _LayerMixer.LayerMixer_CompositeWithSetting(*setting_args(buffer, 1, 1, region=region)) is None
    assert buffer.Calls() == ["LockBuffer", "GetBytePerPixel", "UnlockBuffer"]


def test_none_buffer_is_no_buffer():
    assert _LayerMixer.LayerMixer_CompositeWithSetting(*setting_args(None, 1, 1)) is None


# ---- CompositeWithBuffer ----

def buffer_args():
    return [LayerMixer.LayerMixer(), ImageKit.ImageBuffer(2, 2, 4), ImageKit.ImageBuffer(2, 2, 4), 0, 0, 0, 1.0, 1]


@pytest.mark.parametrize("count", [7, 9, 1])
def test_composite_with_buffer_counts(count):
    args = (buffer_args() + [0])[:count]
    with pytest.raises(TypeError) as raised:
        _LayerMixer.LayerMixer_CompositeWithBuffer(*args)
    assert str(raised.value) == arity_error("LayerMixer_CompositeWithBuffer", count)


@pytest.mark.parametrize("position, value, error", [
    (1, None, TypeError),
    (2, 5, TypeError),
    (3, "roi", TypeError),
    (4, 2**31, OverflowError),
    (5, 2**64, TypeError),
    (6, "unused", TypeError),
    (6, 2**31, OverflowError),
    (7, math.nan, OverflowError),
    (7, -1e39, OverflowError),
    (8, 1.0, TypeError),
])
def test_composite_with_buffer_argument_errors(position, value, error):
    args = buffer_args()
    if value == "roi":
        value = ImageKit.new_roi(0, 0, 0, 0, 0.0)
    args[position - 1] = value
    with pytest.raises(error) as raised:
        _LayerMixer.LayerMixer_CompositeWithBuffer(*args)
    assert str(raised.value) == argument_error("LayerMixer_CompositeWithBuffer", position)
    for buffer in args[1:3]:
        if isinstance(buffer, ImageKit.ImageBuffer):
            assert buffer.Calls() == []


def test_none_buffers_are_no_buffers():
    mixer = LayerMixer.LayerMixer()
    assert mixer.CompositeWithBuffer(None, None, 0, 0, 0, 1.0, 1) is None
    assert mixer.CompositeWithBuffer(ImageKit.ImageBuffer(1, 1, 4), None, 0, 0, 0, 1.0, 1) is None


def test_no_function_takes_keywords():
    with pytest.raises(TypeError):
        _LayerMixer.LayerMixer_CompositeWithBuffer(*buffer_args()[:7], nOrientation=1)


def test_registration_hooks_take_one_class():
    # SWIG 4's runtime makes them one-object functions: the interpreter
    # itself refuses another count.
    with pytest.raises(TypeError):
        _LayerMixer.LayerMixer_swigregister(LayerMixer.LayerMixer, 2)
    with pytest.raises(TypeError) as raised:
        _LayerMixer.LayerMixer_swiginit(LayerMixer.LayerMixer())
    assert str(raised.value) == arity_error("LayerMixer_swiginit", 1)
