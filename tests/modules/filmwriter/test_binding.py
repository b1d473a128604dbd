"""The module's function table, argument conversions and their errors."""
import pytest

import FilmWriter
import ImageKit
import _FilmWriter
from wrappers import argument_error, arity_error, exported, names

FUNCTIONS = names("_FilmWriter")


def test_fifteen_functions_in_table_order():
    assert len(FUNCTIONS) == 15
    assert exported(_FilmWriter) == FUNCTIONS


def test_new_refuses_arguments():
    with pytest.raises(TypeError):
        _FilmWriter.new_CMovieMaker(1)


@pytest.mark.parametrize("function, given", [
    ("CMovieMaker_setDuration", 1),
    ("CMovieMaker_setDuration", 3),
    ("CMovieMaker_appendVideoSample", 9),
    ("CMovieMaker_initWithURL", 1),
])
def test_arity_errors(function, given):
    m = FilmWriter.CMovieMaker()
    with pytest.raises(TypeError) as error:
        getattr(_FilmWriter, function)(*([m] + [0] * (given - 1)))
    assert str(error.value) == arity_error(function, given)


def test_swigregister_takes_exactly_the_class():
    # A one-object function in SWIG 4's runtime: the interpreter's own error.
    with pytest.raises(TypeError, match="takes exactly one argument"):
        _FilmWriter.CMovieMaker_swigregister()
    assert _FilmWriter.CMovieMaker_swigregister(FilmWriter.CMovieMaker) is None


def frame_data():
    return ImageKit.FrameData(b"\0" * 16).pointer()


def other_proxy():
    return ImageKit.ImageBuffer(1, 1, 4)


SAMPLE = "CMovieMaker_appendVideoSample"
GOOD_SAMPLE = [0, 2, 2, 8, 32, 8, "FRAME", 16, 0.0]


def sample_args(position, value):
    args = list(GOOD_SAMPLE)
    args[position - 2] = value
    return args


@pytest.mark.parametrize("function, args, error, position", [
    ("CMovieMaker_setDuration", [float("inf")], OverflowError, 2),
    ("CMovieMaker_setDuration", [1e39], OverflowError, 2),
    ("CMovieMaker_setDuration", ["1"], TypeError, 2),
    ("CMovieMaker_initWithURL", [5], TypeError, 2),
    ("CMovieMaker_onRequestMediaDataWhenReadyOnQueue", [0], TypeError, 2),
    (SAMPLE, sample_args(3, 2147483648), OverflowError, 3),
    (SAMPLE, sample_args(8, b"pixels"), TypeError, 8),
    (SAMPLE, sample_args(8, other_proxy), TypeError, 8),
    (SAMPLE, sample_args(10, "0"), TypeError, 10),
    (SAMPLE, sample_args(10, float("-inf")), OverflowError, 10),
] + [(SAMPLE, sample_args(n, 1.5), TypeError, n) for n in (2, 3, 4, 5, 6, 7, 9)])
def test_argument_errors(function, args, error, position):
    m = FilmWriter.CMovieMaker()
    args = [frame_data() if a == "FRAME" else a() if callable(a) else a for a in args]
    with pytest.raises(error) as raised:
        getattr(_FilmWriter, function)(m, *args)
    assert str(raised.value) == argument_error(function, position)


def test_only_the_first_bad_argument_is_reported():
    m = FilmWriter.CMovieMaker()
    args = sample_args(3, 2147483648)
    args[6] = "not a pointer"
    with pytest.raises(OverflowError) as raised:
        _FilmWriter.CMovieMaker_appendVideoSample(m, *args)
    assert str(raised.value) == argument_error(SAMPLE, 3)


METHODS = [f for f in FUNCTIONS if f.startswith("CMovieMaker_") and not f.endswith(("swigregister", "swiginit"))]


@pytest.mark.parametrize("function", ["delete_CMovieMaker"] + METHODS)
def test_object_of_another_class_is_refused(function):
    extra = {"CMovieMaker_appendVideoSample": GOOD_SAMPLE[:6] + [None] + GOOD_SAMPLE[7:],
             "CMovieMaker_setDuration": [1.0], "CMovieMaker_initWithURL": [None],
             "CMovieMaker_setCore": [None], "CMovieMaker_addVideoInput": [{}], "CMovieMaker_addAudioInput": [{}],
             "CMovieMaker_onRequestMediaDataWhenReadyOnQueue": [None]}.get(function, [])
    with pytest.raises(TypeError) as raised:
        getattr(_FilmWriter, function)(other_proxy(), *extra)
    assert str(raised.value) == argument_error(function, 1)


def test_nan_passes_the_float_conversion():
    m = FilmWriter.CMovieMaker()
    assert m.setDuration(float("nan")) is True


def test_an_int_time_is_taken_as_float_and_none_pixels_answer_false():
    m = FilmWriter.CMovieMaker()
    m.addVideoInput({"fps": 30.0})
    data = ImageKit.FrameData(b"\0" * 16)
    assert m.appendVideoSample(0, 2, 2, 8, 32, 8, data.pointer(), 16, 5) is True
    assert m.appendVideoSample(0, 2, 2, 8, 32, 8, None, 16, 5.0) is False


@pytest.mark.parametrize("context", [None, frame_data, other_proxy, lambda: ImageKit.WideText("x").pointer()])
def test_request_accepts_any_proxy_or_none(context):
    calls = []

    class Core:
        def onRequestMediaDataWhenReadyOnQueue(self, value):
            calls.append(value)

    m = FilmWriter.CMovieMaker()
    m.setCore(Core())
    value = context() if callable(context) else context
    assert _FilmWriter.CMovieMaker_onRequestMediaDataWhenReadyOnQueue(m, value) is None
    assert calls == [0]


@pytest.mark.parametrize("result, expected", [
    ("setCore", None), ("close", None), ("addVideoInput", 0), ("addAudioInput", 0), ("setDuration", True),
    ("markAsFinished", None), ("finishWriting", True),
])
def test_results(result, expected):
    m = FilmWriter.CMovieMaker()
    args = {"setCore": [None], "addVideoInput": [{}], "addAudioInput": [{}], "setDuration": [1.0]}.get(result, [])
    assert getattr(m, result)(*args) == expected
    assert type(getattr(m, result)(*args)) is type(expected)
