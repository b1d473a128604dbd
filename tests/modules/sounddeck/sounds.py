"""WAV files made for the tests, and a recorder of the player's events."""
import math
import struct
import threading
import wave


def write_wav(path, seconds=None, rate=8000, pieces=None, amplitude=0.8, frames=None, channels=1):
    """A 16-bit file, mono unless asked (every channel the same). `pieces`
    lists (seconds, frequency) stretches played one after the other; by
    default one 440 Hz tone. A cosine, so that the first sample of each
    stretch is not zero. Returns one channel's samples."""
    if pieces is None:
        pieces = [(seconds, 440.0)]
    samples = []
    for length, frequency in pieces:
        count = int(round(length * rate))
        step = 2 * math.pi * frequency / rate
        samples.extend(int(amplitude * 32767 * math.cos(step * i)) for i in range(count))
    if frames is not None:
        samples = samples[:frames]
    frames_out = [value for value in samples for _ in range(channels)]
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % len(frames_out), *frames_out))
    return samples


def write_silence(path, seconds, rate=1000):
    """A long file made quickly: 8-bit silence at a low rate."""
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(rate)
        out.writeframes(b"\x80" * int(round(seconds * rate)))


class Events:
    """The callable given to an AudioBox: keeps each event's arguments, the
    thread it came on and, when asked, the repeat count at that moment."""

    def __init__(self, box=None):
        self.box = box
        self.calls = []
        self.threads = []
        self.counts = []
        self._changed = threading.Condition()

    def __call__(self, *args):
        with self._changed:
            self.calls.append(args)
            self.threads.append(threading.get_ident())
            if self.box is not None:
                self.counts.append(self.box.GetRepeatCount())
            self._changed.notify_all()

    def names(self):
        with self._changed:
            return [call[0] for call in self.calls]

    def wait_for(self, name, times=1, timeout=10.0):
        """True once `name` has come `times` times."""
        with self._changed:
            return self._changed.wait_for(lambda: self.names_unlocked().count(name) >= times, timeout)

    def names_unlocked(self):
        return [call[0] for call in self.calls]


def write_stereo_wav(path, seconds, rate=48000, left=440.0, right=660.0, amplitude=0.5):
    """A 16-bit stereo file with a different tone on each side; returns the
    interleaved samples."""
    count = int(round(seconds * rate))
    samples = []
    for i in range(count):
        samples.append(int(amplitude * 32767 * math.cos(2 * math.pi * left * i / rate)))
        samples.append(int(amplitude * 32767 * math.cos(2 * math.pi * right * i / rate)))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return samples


def run_script(code, *args, timeout=60, **env_changes):
    """Runs `code` in a Python process of its own, with the test's module
    path; a hang or a crash fails the test instead of ending the run."""
    import os
    import subprocess
    import sys
    env = dict(os.environ)
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=timeout)
