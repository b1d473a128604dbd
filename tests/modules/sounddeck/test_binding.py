"""What scripts see of the _SoundDeck module's functions and conversions."""
import math

import pytest

import SoundDeck
import _SoundDeck as raw
from wrappers import argument_error, arity_error, exported, names


@pytest.fixture
def box():
    box = raw.new_AudioBox()
    yield box
    raw.delete_AudioBox(box)


def test_the_twenty_functions_in_table_order():
    assert len(names("_SoundDeck")) == 20
    assert exported(raw) == names("_SoundDeck")
    assert not hasattr(raw, "AudioBox_Close")


@pytest.mark.parametrize("path", ["/no/such/file.wav", b"/tmp/x", None])
def test_is_drm_protected_is_always_false(path):
    assert raw.IsDRMProtected(path) is False


def test_is_drm_protected_refuses_other_types():
    with pytest.raises(TypeError) as caught:
        raw.IsDRMProtected(5)
    assert str(caught.value) == argument_error("IsDRMProtected", 1)
    with pytest.raises(TypeError):
        raw.IsDRMProtected()


@pytest.mark.parametrize(
    "function,args,error",
    [
        ("AudioBox_SetLoop", (2.0,), TypeError),
        ("AudioBox_SetLoop", (None,), TypeError),
        ("AudioBox_SetVolume", (1e39,), OverflowError),
        ("AudioBox_SetVolume", (math.inf,), OverflowError),
        ("AudioBox_SetPos", ("x",), TypeError),
        ("AudioBox_Open", (5,), TypeError),
        ("AudioBox_CheckFile", (5,), TypeError),
    ],
)
def test_argument_errors(box, function, args, error):
    with pytest.raises(error) as caught:
        getattr(raw, function)(box, *args)
    assert type(caught.value) is error
    assert str(caught.value) == argument_error(function, 2)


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
    assert str(caught.value) == arity_error("AudioBox_SetPos", 1)
    with pytest.raises(TypeError) as caught:
        raw.AudioBox_SetCallback(box, None, None)
    assert str(caught.value) == arity_error("AudioBox_SetCallback", 3)
    with pytest.raises(TypeError):
        raw.AudioBox_SetVolume(box, volume=1.0)


def test_the_object_must_be_an_audio_box():
    import ImageKit

    other = ImageKit.WideText("x").pointer()
    for function in ("AudioBox_Play", "AudioBox_GetPos"):
        with pytest.raises(TypeError) as caught:
            getattr(raw, function)(other)
        assert str(caught.value) == argument_error(function, 1)
    with pytest.raises(TypeError) as caught:
        raw.AudioBox_Play(None)
    assert str(caught.value) == argument_error("AudioBox_Play", 1)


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
