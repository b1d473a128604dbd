"""Orders of ordinary calls that must never stop playback for good, a looping
file emptied under the player, seeks that do not wait, and the memory the
players give back."""
import os
import resource

import pytest

import SoundDeck
from sounds import Events, run_script, write_wav


@pytest.fixture
def three_seconds(tmp_path):
    path = tmp_path / "three.wav"
    write_wav(path, 3.0)
    return str(path)


def opened(path, loop=False):
    box = SoundDeck.AudioBox()
    events = Events(box)
    box.SetLoop(loop)
    box.SetCallback(events)
    assert box.Open(path) is True
    return box, events


# Each order is made at once, well within one period of the device.
ORDERS = {
    "play, seek": lambda b: (b.Play(), b.SetPos(1.0)),
    "play, stop, play": lambda b: (b.Play(), b.Stop(), b.Play()),
    "play, pause, seek, play": lambda b: (b.Play(), b.Pause(), b.SetPos(1.0), b.Play()),
    "play, seek to the end, seek": lambda b: (b.Play(), b.SetPos(3.0), b.SetPos(2.0)),
}


@pytest.mark.parametrize("order", ORDERS)
def test_calls_in_a_row_still_play_to_the_end(three_seconds, order):
    box, events = opened(three_seconds)
    ORDERS[order](box)
    assert events.wait_for("Complete"), events.names()
    assert box.GetPos() == 3.0
    del box


def test_a_seek_storm_while_playing_ends(three_seconds):
    box, events = opened(three_seconds)
    box.Play()
    assert events.wait_for("Rate Change")
    for n in range(600):
        box.SetPos(float(n % 3))
    box.SetPos(2.0)
    assert events.wait_for("Complete"), events.names()
    del box


def test_a_seek_while_playing_does_not_wait(three_seconds):
    box, events = opened(three_seconds)
    box.Play()
    assert events.wait_for("Rate Change")
    # A seek that waited for its frames would give up the processor at least
    # once each; a brief lock held by the decoder may cost a few of them.
    seeks = 40
    before = resource.getrusage(resource.RUSAGE_THREAD).ru_nvcsw
    for n in range(seeks):
        assert box.SetPos(float(n % 2))
        assert box.GetPos() == float(n % 2)
    waits = resource.getrusage(resource.RUSAGE_THREAD).ru_nvcsw - before
    assert waits < seeks // 2
    del box


@pytest.mark.parametrize("kind", ["wav", "flac"])
@pytest.mark.parametrize("loops_by_itself", [True, False])
@pytest.mark.parametrize("paused", [False, True])
def test_a_looping_file_emptied_under_the_player(tmp_path, kind, loops_by_itself, paused):
    # Noise, a second long: more than the decoder reads ahead, and more than
    # the file reader's buffer holds.
    path = str(tmp_path / f"noise.{kind}")
    assert os.system(f"ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=1:r=48000 -ac 2 '{path}'") == 0
    box, events = opened(path, loop=loops_by_itself)
    box.SetLoop(True)
    box.Play()
    assert events.wait_for("Rate Change")
    if paused:
        box.Pause()
    os.truncate(path, 0)
    if paused:
        box.Play()
    assert events.wait_for("Repeat")
    # What the player still gets of the file plays as a short loop, or the
    # restart plays nothing, ends once and rests: no restart floods the script.
    repeats = events.names().count("Repeat")
    flooded = events.wait_for("Repeat", times=repeats + 12, timeout=2.0)
    assert not flooded, f"{box.GetRepeatCount()} restarts of an emptied file"
    # The script's own seek and play start it again, and it ends again.
    repeats = events.names().count("Repeat")
    box.SetPos(0.0)
    box.Play()
    assert events.wait_for("Repeat", times=repeats + 1)
    del box


MANY_PLAYERS_COME_AND_GO = r"""
import sys, threading, SoundDeck
path = sys.argv[1]

def resident_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

def round_of(count):
    boxes = []
    started = threading.Semaphore(0)
    for _ in range(count):
        box = SoundDeck.AudioBox()
        box.SetCallback(lambda name, *rest: name == "Rate Change" and started.release())
        assert box.Open(path)
        box.Play()
        boxes.append(box)
    for _ in range(count):
        assert started.acquire(timeout=60)
    del boxes[:]

round_of(8)
before = resident_kib()
round_of(200)
print(resident_kib() - before)
"""


# What the players give back is glibc's heap; the sanitizer's allocator holds
# freed memory back on purpose, so the plain build alone asks this.
if "libasan" not in os.environ.get("LD_PRELOAD", ""):
    def test_players_that_go_give_their_memory_back(tmp_path):
        path = tmp_path / "music.m4a"
        assert os.system(f"ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=5 "
                         f"-ac 2 -c:a aac '{path}'") == 0
        result = run_script(MANY_PLAYERS_COME_AND_GO, path, SDL_AUDIODRIVER="dummy", timeout=120)
        assert result.returncode == 0, result.stderr
        grown_kib = int(result.stdout)
        assert grown_kib < 24 * 1024, f"{grown_kib / 1024:.0f} MiB kept"
