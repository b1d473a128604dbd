"""The module's function table, argument conversions and their errors."""
import pytest

import FilmWriter
import ImageKit
import _FilmWriter

FUNCTIONS = ["new_CMovieMaker", "delete_CMovieMaker", "CMovieMaker_setCore", "CMovieMaker_initWithURL",
             "CMovieMaker_close", "CMovieMaker_addVideoInput", "CMovieMaker_addAudioInput",
             "CMovieMaker_appendVideoSample", "CMovieMaker_setDuration", "CMovieMaker_startWriting",
             "CMovieMaker_markAsFinished", "CMovieMaker_finishWriting",
             "CMovieMaker_onRequestMediaDataWhenReadyOnQueue", "CMovieMaker_swigregister",
             "CMovieMaker_swiginit"]


def test_fifteen_functions_in_table_order():
    assert [n for n in vars(_FilmWriter) if not n.startswith("__")] == FUNCTIONS


def test_new_gives_an_owned_proxy_and_delete_takes_it():
    proxy = _FilmWriter.new_CMovieMaker()
    assert type(proxy).__name__ == "SwigPyObject"
    assert proxy.own() is True
    assert _FilmWriter.delete_CMovieMaker(proxy) is None
    assert proxy.own() is False


def test_new_refuses_arguments_and_delete_of_none_destroys_nothing():
    with pytest.raises(TypeError):
        _FilmWriter.new_CMovieMaker(1)
    assert _FilmWriter.delete_CMovieMaker(None) is None


@pytest.mark.parametrize("function, given, required", [
    ("CMovieMaker_setDuration", 1, 2),
    ("CMovieMaker_setDuration", 3, 2),
    ("CMovieMaker_appendVideoSample", 9, 10),
    ("CMovieMaker_initWithURL", 1, 2),
])
def test_arity_errors(function, given, required):
    m = FilmWriter.CMovieMaker()
    with pytest.raises(TypeError) as error:
        getattr(_FilmWriter, function)(*([m] + [0] * (given - 1)))
    assert str(error.value) == f"{function} expected {required} arguments, got {given}"


def test_swigregister_takes_exactly_the_class():
    # A one-object function in SWIG 4's runtime: the interpreter's own error.
    with pytest.raises(TypeError, match="takes exactly one argument"):
        _FilmWriter.CMovieMaker_swigregister()
    assert _FilmWriter.CMovieMaker_swigregister(FilmWriter.CMovieMaker) is None


def frame_data():
    return ImageKit.FrameData(b"\0" * 16).pointer()


def other_proxy():
    return ImageKit.ImageBuffer(1, 1, 4)


def arg(function, number, declared):
    return f"in method '{function}', argument {number} of type '{declared}'"


SAMPLE = "CMovieMaker_appendVideoSample"
GOOD_SAMPLE = [0, 2, 2, 8, 32, 8, "FRAME", 16, 0.0]


def sample_args(position, value):
    args = list(GOOD_SAMPLE)
    args[position - 2] = value
    return args


@pytest.mark.parametrize("function, args, error, text", [
    ("CMovieMaker_setDuration", [float("inf")], OverflowError, arg("CMovieMaker_setDuration", 2, "float")),
    ("CMovieMaker_setDuration", [1e39], OverflowError, arg("CMovieMaker_setDuration", 2, "float")),
    ("CMovieMaker_setDuration", ["1"], TypeError, arg("CMovieMaker_setDuration", 2, "float")),
    ("CMovieMaker_initWithURL", [5], TypeError, arg("CMovieMaker_initWithURL", 2, "wchar_t const *")),
    ("CMovieMaker_onRequestMediaDataWhenReadyOnQueue", [0], TypeError,
     arg("CMovieMaker_onRequestMediaDataWhenReadyOnQueue", 2, "void *")),
    (SAMPLE, sample_args(3, 2147483648), OverflowError, arg(SAMPLE, 3, "int")),
    (SAMPLE, sample_args(8, b"pixels"), TypeError, arg(SAMPLE, 8, "byte *")),
    (SAMPLE, sample_args(8, other_proxy), TypeError, arg(SAMPLE, 8, "byte *")),
    (SAMPLE, sample_args(10, "0"), TypeError, arg(SAMPLE, 10, "float")),
    (SAMPLE, sample_args(10, float("-inf")), OverflowError, arg(SAMPLE, 10, "float")),
] + [(SAMPLE, sample_args(n, 1.5), TypeError, arg(SAMPLE, n, "int")) for n in (2, 3, 4, 5, 6, 7, 9)])
def test_argument_errors(function, args, error, text):
    m = FilmWriter.CMovieMaker()
    args = [frame_data() if a == "FRAME" else a() if callable(a) else a for a in args]
    with pytest.raises(error) as raised:
        getattr(_FilmWriter, function)(m, *args)
    assert str(raised.value) == text


def test_only_the_first_bad_argument_is_reported():
    m = FilmWriter.CMovieMaker()
    args = sample_args(3, 2147483648)
    args[6] = "not a pointer"
    with pytest.raises(OverflowError, match="argument 3 of type 'int'"):
        _FilmWriter.CMovieMaker_appendVideoSample(m, *args)


METHODS = [f for f in FUNCTIONS if f.startswith("CMovieMaker_") and not f.endswith(("swigregister", "swiginit"))]


@pytest.mark.parametrize("function", ["delete_CMovieMaker"] + METHODS)
def test_object_of_another_class_is_refused(function):
    extra = {"CMovieMaker_appendVideoSample": GOOD_SAMPLE[:6] + [None] + GOOD_SAMPLE[7:],
             "CMovieMaker_setDuration": [1.0], "CMovieMaker_initWithURL": [None],
             "CMovieMaker_setCore": [None], "CMovieMaker_addVideoInput": [{}], "CMovieMaker_addAudioInput": [{}],
             "CMovieMaker_onRequestMediaDataWhenReadyOnQueue": [None]}.get(function, [])
    with pytest.raises(TypeError) as raised:
        getattr(_FilmWriter, function)(other_proxy(), *extra)
    assert str(raised.value) == arg(function, 1, "CMovieMaker *")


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
