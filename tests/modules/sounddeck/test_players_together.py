"""Players of different formats at once, many players at once, seeks and
loops while playing, and the dummy output's clock; the samples are read back
from SDL's disk output. Each case runs in a process of its own."""
import array
import os
import struct

import pytest

from sounds import run_script, write_stereo_wav, write_wav

OUTPUT_RATE = 48000


def disk_output(tmp_path):
    out = tmp_path / "out.raw"
    return out, dict(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(out))


def stereo_frames(raw_file):
    samples = array.array("f")
    with open(raw_file, "rb") as f:
        samples.frombytes(f.read())
    return samples


def strip_silence(samples, channels=2):
    heard = [i for i, value in enumerate(samples) if value != 0.0]
    assert heard, "nothing was played"
    first = heard[0] - heard[0] % channels
    last = heard[-1] - heard[-1] % channels + channels
    return samples[first:last]


def as_float(source):
    return [value / 32768 for value in source]


# Lets a script wait for what it needs to see, not for a fixed time.
WAITING = r"""
import time
def wait_until(condition, guard=20):
    deadline = time.monotonic() + guard
    while not condition():
        assert time.monotonic() < deadline, "waited in vain"
        time.sleep(0.005)
"""


PAUSED_BESIDE = WAITING + r"""
import sys, threading, time, SoundDeck
first = SoundDeck.AudioBox()
assert first.Open(sys.argv[1])
first.SetVolume(0.0)
first.Play()
wait_until(lambda: first.GetPos() > 0)
first.Pause()
done = threading.Event()
second = SoundDeck.AudioBox()
second.SetCallback(lambda name, *rest: name == "Complete" and done.set())
assert second.Open(sys.argv[2])
second.Play()
assert done.wait(20)
"""


def test_a_paused_mono_player_does_not_bind_the_next_ones_format(tmp_path):
    write_wav(tmp_path / "low.wav", 2.0, rate=8000)
    source = write_stereo_wav(tmp_path / "stereo.wav", 0.5, rate=48000)
    out, env = disk_output(tmp_path)
    result = run_script(PAUSED_BESIDE, tmp_path / "low.wav", tmp_path / "stereo.wav", **env)
    assert result.returncode == 0, result.stderr
    played = strip_silence(stereo_frames(out))
    # Every frame of the 48 kHz stereo file, both channels.
    assert list(played) == as_float(source)


BESIDE_EACH_OTHER = r"""
import sys, threading, SoundDeck
done = threading.Event()
quiet = SoundDeck.AudioBox()
assert quiet.Open(sys.argv[1])
quiet.Play()
tone = SoundDeck.AudioBox()
tone.SetCallback(lambda name, *rest: name == "Complete" and done.set())
assert tone.Open(sys.argv[2])
tone.Play()
assert done.wait(20)
"""


def crossings(samples):
    return sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))


def test_two_rates_play_side_by_side(tmp_path):
    write_wav(tmp_path / "quiet.wav", 3.0, rate=8000, amplitude=0.0)
    write_wav(tmp_path / "tone.wav", 1.0, rate=44100, pieces=[(1.0, 1000.0)])
    out, env = disk_output(tmp_path)
    result = run_script(BESIDE_EACH_OTHER, tmp_path / "quiet.wav", tmp_path / "tone.wav", **env)
    assert result.returncode == 0, result.stderr
    played = strip_silence(stereo_frames(out))
    frames = len(played) // 2
    assert abs(frames - OUTPUT_RATE) < OUTPUT_RATE * 0.02
    for side in (played[0::2], played[1::2]):
        # A second of 1 kHz, resampled: two thousand zero crossings.
        assert abs(crossings(side) - 2000) < 20
        assert max(side) > 0.5


def test_deleting_a_player_of_a_very_low_rate_is_quick(tmp_path):
    # An hour at one sample a second: a deletion that waits on the playing
    # file in any way outlasts the hang guard.
    path = tmp_path / "one_hertz.wav"
    write_wav(path, 3600.0, rate=1, pieces=[(3600.0, 0.1)])
    code = r"""
import sys, threading, SoundDeck
playing = threading.Event()
box = SoundDeck.AudioBox()
box.SetCallback(lambda name, *rest: name == "Rate Change" and playing.set())
assert box.Open(sys.argv[1])
box.Play()
assert playing.wait(20)
del box
print("deleted")
"""
    result = run_script(code, path, SDL_AUDIODRIVER="dummy", timeout=60)
    assert (result.returncode, result.stdout) == (0, "deleted\n"), result.stderr


MANY_PLAYERS = r"""
import sys, threading, SoundDeck
count = int(sys.argv[2])
lock = threading.Lock()
complete = []
all_done = threading.Event()

def listener(n):
    def on_event(name, *rest):
        if name == "Complete":
            with lock:
                complete.append(n)
                if len(complete) == count:
                    all_done.set()
    return on_event

boxes = []
for n in range(count):
    box = SoundDeck.AudioBox()
    box.SetCallback(listener(n))
    assert box.Open(sys.argv[1]), n
    boxes.append(box)
for box in boxes:
    box.Play()
import os
threads = len(os.listdir("/proc/self/task"))
all_done.wait(30)
print(sorted(complete) == list(range(count)), len(complete), threads)
"""


def test_more_than_thirty_two_players_all_play(short_tone):
    result = run_script(MANY_PLAYERS, short_tone, 40, SDL_AUDIODRIVER="dummy")
    assert result.returncode == 0, result.stderr
    complete, count, threads = result.stdout.split()
    assert (complete, count) == ("True", "40")
    # Decoding threads shared by every player, and a few others.
    assert int(threads) <= 10


SEEK_WHILE_PLAYING = WAITING + r"""
import sys, threading, time, SoundDeck
done = threading.Event()
box = SoundDeck.AudioBox()
box.SetCallback(lambda name, *rest: name == "Complete" and done.set())
assert box.Open(sys.argv[1])
box.Play()
wait_until(lambda: box.GetPos() > 0)
box.SetPos(2.0)
assert done.wait(20)
"""


def test_a_seek_while_playing_is_seamless(tmp_path):
    pieces = [(1.0, 300.0), (1.0, 500.0), (1.0, 1000.0)]
    source = as_float(write_wav(tmp_path / "three.wav", pieces=pieces, rate=OUTPUT_RATE, channels=2))
    out, env = disk_output(tmp_path)
    result = run_script(SEEK_WHILE_PLAYING, tmp_path / "three.wav", **env)
    assert result.returncode == 0, result.stderr
    played = list(strip_silence(stereo_frames(out))[0::2])
    tail = source[2 * OUTPUT_RATE:]
    # What was played of the start, then the file from two seconds on, with
    # nothing between them.
    assert played[-len(tail):] == tail
    head = played[:-len(tail)]
    assert 0 < len(head) < OUTPUT_RATE
    assert head == source[:len(head)]


LOOPING = r"""
import sys, threading, SoundDeck
repeats = threading.Semaphore(0)
box = SoundDeck.AudioBox()
box.SetLoop(True)
box.SetCallback(lambda name, *rest: name == "Repeat" and repeats.release())
assert box.Open(sys.argv[1])
box.Play()
# The fourth wrap has played three whole rounds and more of the next one.
for _ in range(4):
    assert repeats.acquire(timeout=10)
box.SetVolume(0.0)
"""


def test_loops_wrap_without_a_pause(tmp_path):
    source = as_float(write_wav(tmp_path / "loop.wav", 0.25, rate=OUTPUT_RATE, pieces=[(0.25, 440.0)],
                                channels=2))
    out, env = disk_output(tmp_path)
    result = run_script(LOOPING, tmp_path / "loop.wav", **env)
    assert result.returncode == 0, result.stderr
    stereo = list(strip_silence(stereo_frames(out)))
    played = stereo[0::2]
    assert len(played) > 3 * len(source)
    # The end goes straight on into the start of the next round, and the
    # restart that answers each wrap changes no sample: three rounds, both
    # channels, exactly the file's own.
    rounds = 3 * len(source) + 100
    assert stereo[:2 * rounds] == [value for value in (source * 4)[:rounds] for _ in range(2)]
    # ...and no restart of the player leaves a pause.
    silent = [i for i in range(len(played) - 3) if played[i:i + 3] == [0.0] * 3]
    assert silent == []


DUMMY_CLOCK = r"""
import sys, threading, time, SoundDeck
done = threading.Event()
box = SoundDeck.AudioBox()
box.SetCallback(lambda name, *rest: name == "Complete" and done.set())
assert box.Open(sys.argv[1])
began = time.monotonic()
box.Play()
assert done.wait(30)
print(time.monotonic() - began)
"""


@pytest.mark.parametrize("rate", [44100, 8000, 48000])
def test_the_dummy_output_keeps_the_wall_clock(tmp_path, rate):
    path = tmp_path / "six.wav"
    write_wav(path, 6.0, rate=rate)
    result = run_script(DUMMY_CLOCK, path, SDL_AUDIODRIVER="dummy")
    assert result.returncode == 0, result.stderr
    # Never early: the output takes the file's own length. How late depends
    # on the machine; the wait above is only a hang guard.
    assert float(result.stdout) >= 6.0 - 0.002
