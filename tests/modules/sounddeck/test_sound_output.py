"""The samples that really reach the device, through SDL's disk output, and
playback with no sound device configured at all."""
import array
import ast
import os
import subprocess
import sys

import pytest

from sounds import run_script, write_wav

PLAYER = os.path.join(os.path.dirname(__file__), "play_file.py")
RATE = 48000  # the output's rate: the samples arrive unconverted


def play(path, volume, start, **sdl):
    env = dict(os.environ)
    env.pop("SDL_AUDIODRIVER", None)
    env.update(sdl)
    result = subprocess.run([sys.executable, PLAYER, path, str(volume), str(start)],
                            env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    return ast.literal_eval(result.stdout.strip().splitlines()[-1])


def played_samples(raw_file):
    """The 32-bit float frames the disk output wrote, less the silence
    written while nothing played."""
    samples = array.array("f")
    with open(raw_file, "rb") as f:
        samples.frombytes(f.read())
    heard = [i for i, value in enumerate(samples) if value != 0.0]
    assert heard, "nothing was played"
    stereo = samples[heard[0] - heard[0] % 2:heard[-1] - heard[-1] % 2 + 2]
    # Both channels carry the file's one.
    assert stereo[0::2] == stereo[1::2]
    return stereo[0::2]


def test_volume_scales_every_sample(tmp_path):
    source = write_wav(tmp_path / "tone.wav", 1.0, rate=RATE, channels=2)
    out = tmp_path / "out.raw"
    events = play(str(tmp_path / "tone.wav"), 0.5, 0, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(out))
    assert [e[0] for e in events] == ["OpenOK", "Rate Change", "Rate Change", "Complete"]
    played = played_samples(out)
    expected = [value / 32768 * 0.5 for value in source]
    # Every sample of the file, in order, at half its amplitude.
    assert len(played) == len(expected)
    assert list(played) == expected
    assert max(played) == pytest.approx(0.4, abs=0.001)


def test_a_seek_plays_from_where_it_lands(tmp_path):
    pieces = [(1.0, 300.0), (1.0, 500.0), (0.5, 1000.0)]
    source = write_wav(tmp_path / "three.wav", pieces=pieces, rate=RATE, channels=2)
    out = tmp_path / "out.raw"
    play(str(tmp_path / "three.wav"), 1.0, 2.0, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(out))
    played = played_samples(out)
    from_two_seconds = [value / 32768 for value in source[2 * RATE:]]
    assert list(played) == from_two_seconds


def test_plays_with_sdl_left_to_choose_its_output(tmp_path):
    # No SDL settings at all: a machine without sound hardware plays on the
    # output's own clock, in real time like a device.
    write_wav(tmp_path / "tone.wav", 0.5, rate=RATE)
    events = play(str(tmp_path / "tone.wav"), 0.0, 0)
    assert events == [("OpenOK",), ("Rate Change", 1.0), ("Rate Change", 0.0), ("Complete",)]


def quiet_env(tmp_path, **more):
    home, temp = tmp_path / "home", tmp_path / "tmp"
    home.mkdir()
    temp.mkdir()
    env = dict(HOME=str(home), TMPDIR=str(temp), XDG_RUNTIME_DIR=None, XDG_CONFIG_HOME=None,
               PULSE_SERVER=None, SDL_AUDIODRIVER=None)
    env.update(more)
    return home, temp, env


@pytest.mark.parametrize("debug", ["0", "1"])
def test_no_sound_device_plays_quietly_and_leaves_nothing(tmp_path, debug):
    write_wav(tmp_path / "tone.wav", 0.3, rate=RATE)
    home, temp, env = quiet_env(tmp_path, QVX_DumpMsg=debug)
    result = run_script(open(PLAYER).read(), tmp_path / "tone.wav", 1.0, 0, **env)
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert not [line for line in lines if "ALSA" in line or "PCM" in line or "card" in line]
    if debug == "1":
        assert len([line for line in lines if "no sound device" in line]) == 1, lines
    else:
        assert lines == []
    assert list(home.rglob("*")) == []
    assert list(temp.iterdir()) == []
