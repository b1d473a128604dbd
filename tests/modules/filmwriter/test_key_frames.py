"""Exports compressed again (a profile naming another encoder than the working
movie's, in order or shuffled) have the key frames of the export encoder's own
interval, as one encoder over the whole movie gives them: the ffmpeg command
line with the same encoder and options on the same frames, at most one more."""
import functools
import json
import math
import random
import subprocess

import pytest

import ImageKit

W, H, FPS = 640, 360, 30
COUNT = 600


@functools.lru_cache(maxsize=1)
def pattern():
    """One long row of soft bands and gradients (RGBX)."""
    span = W + 4 * COUNT + H
    row = bytearray(span * 4)
    for x in range(span):
        row[4 * x] = int(128 + 100 * math.sin(x / 37.0))
        row[4 * x + 1] = (x // 5) & 255
        row[4 * x + 2] = int(128 + 90 * math.cos(x / 23.0))
    return bytes(row)


def frame(number):
    """Frame `number` of a picture sliding steadily sideways: moving
    gradients with no scene cut, each frame its own."""
    row = pattern()
    return b"".join(row[4 * (4 * number + y):][:4 * W] for y in range(H))


def push_order(order):
    numbers = list(range(COUNT))
    if order == "shuffled":
        random.Random(7).shuffle(numbers)
    return numbers


def key_frames(path):
    """The video packets' flags, the frames decoded and what the decoder complained of."""
    answer = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-count_frames", "-print_format",
                             "json", "-show_entries", "packet=flags:stream=nb_read_frames", "-show_packets",
                             str(path)], check=True, capture_output=True, text=True)
    info = json.loads(answer.stdout)
    flags = [p["flags"] for p in info["packets"]]
    return flags, int(info["streams"][0]["nb_read_frames"]), answer.stderr


def options_of(profile):
    return [line.split("=", 1) for line in profile.splitlines() if line and not line.startswith("video_encoder=")]


def encoder_of(profile):
    return profile.split("video_encoder=", 1)[1].split("\n", 1)[0]


def export(maker, target, order, profile=None):
    assert maker.initWithURL(str(target))
    maker.addVideoInput({"fps": float(FPS), **({"profile": str(profile)} if profile else {})})
    for n in push_order(order):
        pixels = frame(n)
        data = ImageKit.FrameData(pixels)
        assert maker.appendVideoSample(0, W, H, 8, 32, W * 4, data.pointer(), len(pixels), n / FPS)
    maker.markAsFinished()
    assert target.exists(), "no movie"


def peer_key_frames(profile, folder):
    """Key frames of the ffmpeg command line compressing the same frames in
    time order with the same encoder and options."""
    target = f"{folder}/peer.mp4"
    command = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb0", "-s", f"{W}x{H}",
               "-framerate", str(FPS), "-i", "pipe:0", "-vf", "vflip,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
               "-c:v", encoder_of(profile)]
    for key, value in options_of(profile):
        command += [f"-{key}", value]
    peer = subprocess.Popen(command + [target], stdin=subprocess.PIPE)
    for n in range(COUNT):
        peer.stdin.write(frame(n))
    peer.stdin.close()
    assert peer.wait() == 0, "ffmpeg failed"
    flags, decoded, _ = key_frames(target)
    assert decoded == COUNT
    return sum("K" in f for f in flags)


@pytest.fixture(scope="module")
def peer(tmp_path_factory):
    """The peer's key frames for a profile, each profile compressed once."""
    counts = {}

    def key_frames_for(profile):
        if profile not in counts:
            counts[profile] = peer_key_frames(profile, tmp_path_factory.mktemp("peer"))
        return counts[profile]
    return key_frames_for


# libx264 finds scene cuts in frames read back from the working movie
# (its MPEG-4 key frames every 12 frames differ a little from the frames
# between them) where the original frames have none, so its scene cuts are
# off here: what is left is the interval alone.
@pytest.mark.parametrize("order", ["in order", "shuffled"])
@pytest.mark.parametrize("profile, interval", [
    ("video_encoder=mpeg4\ng:v=100\n", 100),
    ("video_encoder=libx264\nsc_threshold:v=0\n", 250),  # libx264's own interval
    ("video_encoder=libx264\ng:v=300\nb:v=2M\nsc_threshold:v=0\n", 300),
], ids=["mpeg4 every 100", "libx264 at its own interval", "libx264 every 300 at 2 Mb/s"])
def test_an_export_compressed_again_has_the_key_frames_of_its_encoders_interval(maker, tmp_path, peer, profile,
                                                                               interval, order):
    path = tmp_path / "export.profile"
    path.write_text(profile)
    target = tmp_path / "out.mp4"
    export(maker, target, order, path)

    flags, decoded, errors = key_frames(target)
    assert len(flags) == COUNT and decoded == COUNT and errors == ""
    keys = sum("K" in f for f in flags)
    expected = math.ceil(COUNT / interval)
    assert peer(profile) == expected
    assert expected <= keys <= expected + 1, f"{keys} key frames, {expected} from one encoder"
