"""Fixtures of the movie writer's tests: frames and tones made at run time,
and readers of the exported movies built on ffprobe and FFmpeg's decoders."""
import array
import json
import math
import re
import struct
import subprocess
import sys
import threading
import time
import wave

import pytest

import FilmWriter
import ImageKit

RATE = 48000  # the export's audio sample rate


def frame_pixels(width, height, index=0, bytes_per_row=None):
    """RGBX rows, bottom row first as the movie writer takes them: smooth
    gradients and a soft-edged bright band that moves with `index` (hard
    colour edges would measure the 4:2:0 chroma of every MPEG-4 stream, not
    the movie writer)."""
    bytes_per_row = bytes_per_row or width * 4
    centre = (index * 6) % width
    rows = []
    for y in range(height):
        row = bytearray(bytes_per_row)
        for x in range(width):
            band = max(0, 60 - 6 * abs(x - centre))
            row[4 * x] = min(255, x * 200 // max(width - 1, 1) + band)
            row[4 * x + 1] = min(255, y * 200 // max(height - 1, 1) + band // 2)
            row[4 * x + 2] = (64 + index * 12) % 192 + band // 3
        rows.append(bytes(row))
    return b"".join(rows)


def tick_time(seconds):
    """Where a frame pushed at `seconds` lands: the single-precision value
    times 10000, truncated, in seconds."""
    return int(struct.unpack("f", struct.pack("f", seconds))[0] * 10000) / 10000


def top_down_rgb(pixels, width, height, bytes_per_row=None):
    """The picture as a player shows it: top row first, RGB."""
    bytes_per_row = bytes_per_row or width * 4
    out = bytearray()
    for y in reversed(range(height)):
        row = pixels[y * bytes_per_row:y * bytes_per_row + width * 4]
        for x in range(width):
            out += row[4 * x:4 * x + 3]
    return bytes(out)


def psnr(a, b):
    assert len(a) == len(b)
    error = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return float("inf") if error == 0 else 10 * math.log10(255 * 255 / error)


def write_tone(path, seconds, frequency, rate=44100, channels=1, amplitude=0.5):
    samples = int(seconds * rate)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = array.array("h")
        for i in range(samples):
            v = int(amplitude * 32767 * math.sin(2 * math.pi * frequency * i / rate))
            data.extend([v] * channels)
        w.writeframes(data.tobytes())
    return str(path)


def probe(path):
    """ffprobe's view: the streams and every video frame's time."""
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                          "-show_entries", "frame=pts_time,pkt_duration_time,media_type", "-show_frames",
                          str(path)], check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    info["video_times"] = [float(f["pts_time"]) for f in info.get("frames", []) if f["media_type"] == "video"]
    info["video_durations"] = [float(f["pkt_duration_time"]) for f in info.get("frames", [])
                               if f["media_type"] == "video"]
    return info


def streams(info, kind):
    return [s for s in info["streams"] if s["codec_type"] == kind]


def decode_frames(path, width, height, rescale=False):
    """The video decoded to RGB, top row first, each colour read with the
    matrix the stream is tagged with; scaled to width x height if `rescale`."""
    tag = streams(probe(path), "video")[0].get("color_space", "bt709")
    size = f"w={width}:h={height}:" if rescale else ""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v",
                          "-vf", f"scale={size}in_color_matrix={tag}:in_range=tv:out_range=pc,format=rgb24",
                          "-f", "rawvideo", "-vsync", "passthrough", "-"],
                         check=True, capture_output=True).stdout
    size = width * height * 3
    return [out[i:i + size] for i in range(0, len(out), size)]


def decode_audio(path):
    """The audio decoded to mono 16-bit samples at RATE."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:a", "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], check=True, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(out)
    return samples


def tone_level(samples, start, end, frequency, rate=RATE):
    """Goertzel power of `frequency` in [start, end) seconds, over the window's energy."""
    window = samples[int(start * rate):int(end * rate)]
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for v in window:
        s1, s2 = v + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    energy = sum(v * v for v in window) or 1
    return power / (energy * len(window) / 2)


def rms(samples, start, end, rate=RATE):
    window = samples[int(start * rate):int(end * rate)]
    return math.sqrt(sum(v * v for v in window) / max(len(window), 1))


def log_messages(captured):
    """The system log lines on standard error, without time and process."""
    return [m.group(1) for m in re.finditer(r"^\S+ \S+ \S+\[\d+:\d+\] (.*)$", captured, re.M)]


class FrameFeeder:
    """A core object that pushes `frames` (a list of (pixels, seconds)) one
    per request from the writing task, then marks the movie finished."""

    def __init__(self, maker, frames, width, height):
        self.maker = maker
        self.frames = list(frames)
        self.width = width
        self.height = height
        self.pushed = []
        self.threads = set()
        self.done = threading.Event()

    def onRequestMediaDataWhenReadyOnQueue(self, context):
        self.threads.add(threading.get_ident())
        if self.frames:
            pixels, seconds = self.frames.pop(0)
            data = ImageKit.FrameData(pixels)
            self.pushed.append(self.maker.appendVideoSample(0, self.width, self.height, 8, 32, self.width * 4,
                                                            data.pointer(), len(pixels), seconds))
        elif not self.done.is_set():
            self.maker.markAsFinished()
            self.done.set()


def wait_for(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.005)


@pytest.fixture
def maker():
    m = FilmWriter.CMovieMaker()
    yield m
    m.finishWriting()
    del m


def make_movie(maker, target, frames, width, height, fps=30.0, clips=(), duration=0.0, profile=None,
               movie_size=None):
    """Runs a whole export through the writing task; returns the feeder."""
    feeder = FrameFeeder(maker, frames, width, height)
    maker.setCore(feeder)
    assert maker.initWithURL(str(target))
    settings = {"fps": fps}
    if movie_size:
        settings["width"], settings["height"] = movie_size
    if profile is not None:
        settings["profile"] = str(profile)
    maker.addVideoInput(settings)
    maker.addAudioInput({"clips": [str(c) for c in clips]})
    maker.setDuration(duration)
    assert maker.startWriting()
    assert feeder.done.wait(60)
    maker.finishWriting()
    return feeder


def run_script(code, timeout=60, **kwargs):
    """Runs `code` in a fresh interpreter with this one's environment, so that
    a crash or a hang fails the test instead of ending the run."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, **kwargs)
