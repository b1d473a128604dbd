"""The audio player's operations and events, played through SDL's dummy output."""
import gc
import subprocess
import threading
import time
import weakref

import pytest

import SoundDeck
from sounds import Events, write_silence, write_wav

OPEN = "bool AudioBox::Open(const WCHAR*)"
SET_VOLUME = "bool AudioBox::SetVolume(float)"


@pytest.fixture
def box():
    box = SoundDeck.AudioBox()
    yield box
    del box
    gc.collect()


def opened(box, path, loop=False):
    events = Events(box)
    box.SetLoop(loop)
    box.SetCallback(events)
    assert box.Open(path) is True
    return events


def play_to_the_end(path):
    """Another player plays `path` through: the output has then run for the
    file's length, past anything due in that time."""
    other = SoundDeck.AudioBox()
    events = opened(other, path)
    other.Play()
    assert events.wait_for("Complete")
    del other
    gc.collect()


def test_a_new_object(box):
    assert box.GetLoop() is False
    assert box.GetRepeatCount() == 0
    assert (box.GetDuration(), box.GetPos(), box.GetVolume()) == (0.0, 0.0, 0.0)
    assert box.SetPos(1.0) is False
    box.Play()
    box.Pause()
    box.Stop()
    assert box.GetPos() == 0.0


def test_open_fires_open_ok_and_does_not_play(box, tone, short_tone):
    events = opened(box, tone)
    assert events.calls == [("OpenOK",)]
    assert events.threads == [threading.get_ident()]
    assert box.GetDuration() == 1.0
    assert box.GetVolume() == 1.0
    play_to_the_end(short_tone)
    assert box.GetPos() == 0.0
    assert events.names() == ["OpenOK"]


def test_events_of_a_play_to_the_end(box, tone):
    events = opened(box, tone)
    box.Play()
    assert events.wait_for("Complete")
    assert events.calls == [("OpenOK",), ("Rate Change", 1.0), ("Rate Change", 0.0), ("Complete",)]
    # OpenOK comes on the caller's thread, the rest on the one thread that
    # posts notifications.
    caller = threading.get_ident()
    notifier = events.threads[1]
    assert notifier != caller
    assert events.threads[1:] == [notifier] * 3
    # The movie stays open where it ended.
    assert box.GetPos() == 1.0
    assert box.GetDuration() == 1.0


def test_open_of_a_missing_file(box, tone, tmp_path, capfd):
    events = opened(box, tone)
    missing = str(tmp_path / "missing.wav")
    assert box.Open(missing) is False
    assert events.names() == ["OpenOK", "OpenFail"]
    assert box.GetDuration() == 0.0
    assert f"{OPEN}: initWithURL fail: {missing}" in capfd.readouterr().err


@pytest.mark.parametrize("content", [b"", b"not a sound at all" * 50])
def test_open_of_a_file_that_is_no_audio(box, tmp_path, content):
    path = tmp_path / "bad.wav"
    path.write_bytes(content)
    events = Events()
    box.SetCallback(events)
    assert box.Open(str(path)) is False
    assert events.names() == ["OpenFail"]


def test_open_without_a_path_keeps_the_open_file_playing(box, tone, capfd):
    events = opened(box, tone)
    box.Play()
    assert events.wait_for("Rate Change")
    assert box.Open(None) is False
    assert f"{OPEN}: Empty filename" in capfd.readouterr().err
    assert events.wait_for("Complete")
    assert events.names() == ["OpenOK", "Rate Change", "OpenFail", "Rate Change", "Complete"]


def make_movie(path, *inputs):
    """A file of the given lavfi sources, one track each, in that order."""
    command = ["ffmpeg", "-v", "error", "-y"]
    for source in inputs:
        command += ["-f", "lavfi", "-i", source]
    subprocess.run(command + ["-c:v", "mpeg4", "-c:a", "pcm_s16le", str(path)], check=True)
    return str(path)


def test_a_movie_plays_its_sound_track(box, tmp_path):
    path = make_movie(tmp_path / "movie.mkv", "color=size=16x16:rate=5:duration=2",
                      "sine=frequency=440:sample_rate=8000:duration=2")
    events = opened(box, path)
    assert box.GetDuration() == 2.0
    box.Play()
    assert events.wait_for("Complete")
    assert events.names() == ["OpenOK", "Rate Change", "Rate Change", "Complete"]
    assert box.GetPos() == 2.0


def test_a_movie_without_sound_does_not_open(box, tmp_path):
    path = make_movie(tmp_path / "silent.mkv", "color=size=16x16:rate=5:duration=1")
    events = Events()
    box.SetCallback(events)
    assert box.Open(path) is False
    assert events.names() == ["OpenFail"]


def test_opening_a_second_file_while_one_plays(box, tone, tmp_path):
    second = str(tmp_path / "second.wav")
    write_wav(second, 0.5)
    events = opened(box, tone, loop=True)
    box.Play()
    assert events.wait_for("Rate Change")
    assert box.Open(second) is True
    assert box.GetRepeatCount() == 0
    assert box.GetDuration() == 0.0  # half a second, in whole seconds
    play_to_the_end(tone)  # past the end of the first movie
    # The first movie's handlers are gone: nothing came after the second OpenOK.
    assert events.names() == ["OpenOK", "Rate Change", "OpenOK"]


def test_duration_drops_the_fraction(box, tmp_path):
    path = tmp_path / "long.wav"
    write_silence(path, 90.9)
    opened(box, str(path))
    duration = box.GetDuration()
    assert duration == 90.0 and type(duration) is float


@pytest.mark.parametrize(
    "seconds,position",
    [(2.9, 2.0), (1.0, 1.0), (-0.5, 0.0), (float("nan"), 0.0), (1e30, 3.0), (-1e30, 0.0)],
)
def test_seeking_whole_seconds(box, tmp_path, seconds, position):
    path = tmp_path / "three.wav"
    write_wav(path, 3.0)
    opened(box, str(path))
    assert box.SetPos(seconds) is True
    assert box.GetPos() == position


def test_position_follows_the_samples_played(box, tmp_path):
    path = tmp_path / "three.wav"
    write_wav(path, 3.0)
    events = opened(box, str(path))
    assert box.SetPos(1.0)
    box.Play()
    assert events.wait_for("Rate Change")
    began = box.GetPos()
    deadline = time.monotonic() + 10  # a hang guard only
    while box.GetPos() == began:
        assert time.monotonic() < deadline, "the position never moved"
        time.sleep(0.01)
    box.Pause()
    assert events.wait_for("Rate Change", times=2)
    position = box.GetPos()
    assert 1.0 < position < 3.0
    assert position != int(position)
    assert box.GetPos() == position  # paused: it stays
    box.Stop()
    assert box.GetPos() == 0.0
    assert events.names() == ["OpenOK", "Rate Change", "Rate Change"]


@pytest.mark.parametrize(
    "volume,accepted,logged",
    [(1.0, True, False), (0.0, True, False), (0.5, True, False),
     (1.01, False, True), (-0.1, False, True), (float("nan"), False, True)],
)
def test_volume_limits(box, tone, capfd, volume, accepted, logged):
    opened(box, tone)
    assert box.SetVolume(volume) is accepted
    if accepted:
        assert box.GetVolume() == volume
    else:
        assert box.GetVolume() == 1.0
    assert (f"{SET_VOLUME}: Invalid Argument" in capfd.readouterr().err) is logged


@pytest.mark.parametrize("volume,logged", [(1.01, True), (-0.1, True), (0.5, False)])
def test_volume_without_a_movie(box, capfd, volume, logged):
    assert box.SetVolume(volume) is False
    assert (f"{SET_VOLUME}: Invalid Argument" in capfd.readouterr().err) is logged


def test_check_file(box, tone, tmp_path):
    events = opened(box, tone)
    not_audio = tmp_path / "text.wav"
    not_audio.write_text("hello")
    assert box.CheckFile(tone) == (1, "")
    assert box.CheckFile(str(tmp_path / "missing.wav")) == (0, "")
    assert box.CheckFile(str(not_audio)) == (0, "")
    assert box.CheckFile(None) == (0, "")
    result = box.CheckFile(tone)
    assert type(result[0]) is int and type(result[1]) is str
    # The open movie, the count and the events are untouched.
    assert box.GetDuration() == 1.0
    assert box.GetRepeatCount() == 0
    assert events.names() == ["OpenOK"]


@pytest.mark.parametrize("loop_before_open", [True, False])
def test_looping_repeats_with_the_count(box, short_tone, loop_before_open):
    events = opened(box, short_tone, loop=loop_before_open)
    if not loop_before_open:
        box.SetLoop(True)
    box.Play()
    assert events.wait_for("Repeat", times=2)
    box.SetLoop(False)
    assert events.wait_for("Complete")
    names = events.names()
    assert names[:2] == ["OpenOK", "Rate Change"]
    repeats = [i for i, name in enumerate(names) if name == "Repeat"]
    assert [events.counts[i] for i in repeats[:2]] == [1, 2]
    # Each restart: the movie stopped, rewound and played again. Those
    # changes of rate are posted once the handler has returned, so the stop
    # and the play of a restart come after its "Repeat".
    rates = [call[1] for call in events.calls if call[0] == "Rate Change"]
    assert rates[:5] == [1.0, 0.0, 1.0, 0.0, 1.0]
    assert len(set(events.threads[1:])) == 1


def test_loop_cleared_after_a_looping_open(box, short_tone):
    events = opened(box, short_tone, loop=True)
    box.SetLoop(False)
    box.Play()
    assert events.wait_for("Complete", times=2)
    # The movie loops by itself: it keeps playing through each end.
    assert "Repeat" not in events.names()
    assert events.names()[:3] == ["OpenOK", "Rate Change", "Complete"]
    assert box.GetRepeatCount() == 0


def test_deleting_a_playing_object(tone):
    box = SoundDeck.AudioBox()
    events = Events()
    gone = weakref.ref(events)
    box.SetCallback(events)
    assert box.Open(tone)
    box.Play()
    assert events.wait_for("Rate Change")
    calls = events.calls
    del box
    gc.collect()
    del events
    assert gone() is None
    play_to_the_end(tone)  # past the end of the deleted object's file
    assert calls == [("OpenOK",), ("Rate Change", 1.0)]


def test_a_handler_may_destroy_its_object(short_tone):
    holder = {"box": SoundDeck.AudioBox()}
    done = threading.Event()

    def on_event(name, *rest):
        if name == "Complete":
            holder.pop("box")
            done.set()

    holder["box"].SetCallback(on_event)
    assert holder["box"].Open(short_tone)
    holder["box"].Play()
    assert done.wait(10)
    play_to_the_end(short_tone)  # the events go on after the handler's return
    assert holder == {}


def test_a_handler_may_open_the_next_file(box, short_tone):
    names = []
    done = threading.Event()

    def on_event(name, *rest):
        names.append(name)
        if name == "Complete" and names.count("Complete") == 1:
            box.Open(short_tone)
            box.Play()
        elif name == "Complete":
            done.set()

    box.SetCallback(on_event)
    assert box.Open(short_tone)
    box.Play()
    assert done.wait(10)
    assert names == ["OpenOK", "Rate Change", "Rate Change", "Complete",
                     "OpenOK", "Rate Change", "Rate Change", "Complete"]


def test_play_after_the_end_ends_again(box, short_tone):
    events = opened(box, short_tone)
    box.Play()
    assert events.wait_for("Complete")
    box.Play()
    assert events.wait_for("Complete", times=2)
    assert events.calls[4:] == [("Rate Change", 1.0), ("Rate Change", 0.0), ("Complete",)]
    box.Stop()
    box.Play()
    assert events.wait_for("Complete", times=3)


def test_a_long_path_is_logged_whole(box, tmp_path, capfd):
    folder = tmp_path
    for n in range(12):
        folder = folder / (f"{n:02d}" + "x" * 150)
    missing = str(folder / "missing.wav")
    assert len(missing) > 1900
    assert box.Open(missing) is False
    assert f"{OPEN}: initWithURL fail: {missing}\n" in capfd.readouterr().err
