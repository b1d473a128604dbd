"""What scripts see of the _SoundDeck module's functions and conversions."""
import math

import pytest

import SoundDeck
import _SoundDeck as raw

TABLE = [
    "IsDRMProtected", "new_AudioBox", "delete_AudioBox", "AudioBox_SetCallback", "AudioBox_Open",
    "AudioBox_Play", "AudioBox_Pause", "AudioBox_Stop", "AudioBox_SetPos", "AudioBox_SetLoop",
    "AudioBox_SetVolume", "AudioBox_GetPos", "AudioBox_GetLoop", "AudioBox_GetVolume",
    "AudioBox_GetDuration", "AudioBox_GetRepeatCount", "AudioBox_CheckFile",
    "AudioBox_CheckAudioDevice", "AudioBox_swigregister", "AudioBox_swiginit",
]


def error_text(function, position, declared):
    return f"in method '{function}', argument {position} of type '{declared}'"


@pytest.fixture
def box():
    box = raw.new_AudioBox()
    yield box
    raw.delete_AudioBox(box)


def test_the_twenty_functions_in_table_order():
    functions = [name for name, value in vars(raw).items() if callable(value) and not name.startswith("__")]
    assert functions == TABLE
    assert not hasattr(raw, "AudioBox_Close")


@pytest.mark.parametrize("path", ["/no/such/file.wav", b"/tmp/x", None])
def test_is_drm_protected_is_always_false(path):
    assert raw.IsDRMProtected(path) is False


def test_is_drm_protected_refuses_other_types():
    with pytest.raises(TypeError) as caught:
        raw.IsDRMProtected(5)
    assert str(caught.value) == error_text("IsDRMProtected", 1, "WCHAR const *")
    with pytest.raises(TypeError):
        raw.IsDRMProtected()


def test_new_gives_an_owned_proxy_and_delete_of_none_does_nothing():
    box = raw.new_AudioBox()
    assert type(box).__name__ == "SwigPyObject"
    assert box.own()
    assert raw.delete_AudioBox(None) is None
    raw.delete_AudioBox(box)
    assert not box.own()


@pytest.mark.parametrize(
    "function,args,error,declared",
    [
        ("AudioBox_SetLoop", (2.0,), TypeError, "bool"),
        ("AudioBox_SetLoop", (None,), TypeError, "bool"),
        ("AudioBox_SetVolume", (1e39,), OverflowError, "float"),
        ("AudioBox_SetVolume", (math.inf,), OverflowError, "float"),
        ("AudioBox_SetPos", ("x",), TypeError, "float"),
        ("AudioBox_Open", (5,), TypeError, "WCHAR const *"),
        ("AudioBox_CheckFile", (5,), TypeError, "WCHAR const *"),
    ],
)
def test_argument_errors(box, function, args, error, declared):
    with pytest.raises(error) as caught:
        getattr(raw, function)(box, *args)
    assert type(caught.value) is error
    assert str(caught.value) == error_text(function, 2, declared)


def test_conversions_that_pass(box, capfd):
    raw.AudioBox_SetLoop(box, 1)
    assert raw.AudioBox_GetLoop(box) is True
    raw.AudioBox_SetLoop(box, False)
    assert raw.AudioBox_GetLoop(box) is False
    # The int 2 becomes 2.0 and the range check refuses it; NaN reaches the check too.
    assert raw.AudioBox_SetVolume(box, 2) is False
    assert raw.AudioBox_SetVolume(box, math.nan) is False
    assert capfd.readouterr().err.count("bool AudioBox::SetVolume(float): Invalid Argument") == 2
    assert raw.AudioBox_SetPos(box, 1) is False
    assert raw.AudioBox_Open(box, None) is False


def test_results_keep_their_python_types(box):
    for getter in ("AudioBox_GetDuration", "AudioBox_GetPos", "AudioBox_GetVolume"):
        result = getattr(raw, getter)(box)
        assert result == 0.0 and type(result) is float
    count = raw.AudioBox_GetRepeatCount(box)
    assert count == 0 and type(count) is int
    assert raw.AudioBox_CheckAudioDevice(box) is False
    assert raw.AudioBox_Play(box) is None


def test_function_kinds_and_arity(box):
    with pytest.raises(TypeError):
        raw.AudioBox_Play(box, 1)  # one object only
    with pytest.raises(TypeError) as caught:
        raw.AudioBox_SetPos(box)
    assert str(caught.value) == "AudioBox_SetPos expected 2 arguments, got 1"
    with pytest.raises(TypeError) as caught:
        raw.AudioBox_SetCallback(box, None, None)
    assert str(caught.value) == "AudioBox_SetCallback expected 2 arguments, got 3"
    with pytest.raises(TypeError):
        raw.AudioBox_SetVolume(box, volume=1.0)


def test_the_object_must_be_an_audio_box():
    import ImageKit

    other = ImageKit.WideText("x").pointer()
    for function in ("AudioBox_Play", "AudioBox_GetPos"):
        with pytest.raises(TypeError) as caught:
            getattr(raw, function)(other)
        assert str(caught.value) == error_text(function, 1, "AudioBox *")
    with pytest.raises(TypeError) as caught:
        raw.AudioBox_Play(None)
    assert str(caught.value) == error_text("AudioBox_Play", 1, "AudioBox *")


def test_check_file_result_is_passed_through(box):
    assert raw.AudioBox_CheckFile(box, None) == (0, "")


def test_callback_is_passed_unchanged_and_held(box):
    import sys

    marker = object()
    before = sys.getrefcount(marker)
    assert raw.AudioBox_SetCallback(box, marker) is None
    assert sys.getrefcount(marker) == before + 1
    raw.AudioBox_SetCallback(box, None)
    assert sys.getrefcount(marker) == before


def test_the_proxy_class_destroys_its_object():
    box = SoundDeck.AudioBox()
    assert box.this.own()
    assert box.GetLoop() is False
    del box
