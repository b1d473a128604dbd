"""Exports compressed again by an encoder that reorders frames (libx264 at its
defaults, with B-frames), in stretches of several encoders: decoding times
rise over the whole track and the track ends where its last frame ends."""
import json
import random
import subprocess

import pytest

import ImageKit
from conftest import decode_frames, frame_pixels, probe, psnr, streams, top_down_rgb

W, H = 64, 48
COUNT = 150


def ticks(seconds):
    """The frame's place in the working movie's ticks (single precision, truncated)."""
    import struct
    return int(struct.unpack("f", struct.pack("f", seconds))[0] * 10000)


def packets(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-print_format", "json",
                          "-show_entries", "packet=pts,dts", "-show_packets", str(path)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["packets"]


def uneven_steps():
    """Frames 1/60 s apart that each last 1/30 s."""
    return [(i, i / 60, 30.0) for i in range(COUNT)]


def rate_change(order):
    """Half the frames at 30 fps, then the rate changed to 2: each push is
    (frame, seconds, the fps in force when it is pushed)."""
    times = [i / 30 if i < COUNT // 2 else 2.5 + (i - COUNT // 2) / 2 for i in range(COUNT)]
    return [(i, times[i], 30.0 if k < COUNT // 2 else 2.0) for k, i in enumerate(order)]


def shuffled():
    # Frame 48 is pushed late, so it lasts 1/2 s between frames 1/30 s apart.
    order = list(range(COUNT))
    random.Random(1).shuffle(order)
    return order


@pytest.mark.parametrize("plan, options", [
    (uneven_steps(), ""),
    (rate_change(range(COUNT)), ""),
    (rate_change(shuffled()), ""),
    # Key frames every 16 frames: stretches begin inside the track however they are laid out.
    (rate_change(shuffled()), "g:v=16\n"),
], ids=["in order, 1/60 s apart at 30 fps", "in order, 30 then 2 fps", "shuffled, 30 then 2 fps",
        "shuffled, 30 then 2 fps, short key frame interval"])
def test_a_reordering_encoder_gives_rising_decoding_times_and_the_whole_track(maker, tmp_path, plan, options):
    profile = tmp_path / "x264.profile"
    profile.write_text("video_encoder=libx264\n" + options)
    target = tmp_path / "out.mp4"
    assert maker.initWithURL(str(target))
    fps = None
    for index, seconds, rate in plan:
        if rate != fps:
            fps = rate
            maker.addVideoInput({"fps": fps, "profile": str(profile)})
        pixels = frame_pixels(W, H, index)
        data = ImageKit.FrameData(pixels)
        assert maker.appendVideoSample(0, W, H, 8, 32, W * 4, data.pointer(), len(pixels), seconds)
    maker.markAsFinished()
    assert target.exists(), "no movie"

    info = probe(target)
    [video] = streams(info, "video")
    assert video["codec_name"] == "h264" and video["has_b_frames"] > 0
    dts = [int(p["dts"]) for p in packets(target)]
    assert len(dts) == COUNT
    assert all(a < b for a, b in zip(dts, dts[1:])), "decoding times step back"

    shown = sorted((ticks(seconds), int(10000 / rate), index) for index, seconds, rate in plan)
    assert info["video_times"] == pytest.approx([t / 10000 for t, _, _ in shown], abs=1e-4)
    end = shown[-1][0] + shown[-1][1]
    assert float(video["duration"]) == pytest.approx((end - shown[0][0]) / 10000, abs=1e-4)
    # The frames themselves come back in time order.
    decoded = decode_frames(target, W, H)
    assert len(decoded) == COUNT
    for got, (_, _, index) in list(zip(decoded, shown))[::10]:
        assert psnr(got, top_down_rgb(frame_pixels(W, H, index), W, H)) >= 30
