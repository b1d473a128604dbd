"""Raw frames to movie frames: rows, layouts, times, sizes and colours."""
import math
import os
import random
import struct

import pytest

import ImageKit
from conftest import (decode_frames, frame_pixels, make_movie, probe, psnr, run_script, streams, tick_time,
                      top_down_rgb)


def push(maker, width, height, pixels, seconds, bits=(8, 32), bytes_per_row=None, data_size=None, reserved=0):
    data = ImageKit.FrameData(pixels)
    return maker.appendVideoSample(reserved, width, height, bits[0], bits[1], bytes_per_row or width * 4,
                                   data.pointer(), len(pixels) if data_size is None else data_size, seconds)


def export(maker, target, pushes, fps=30.0, movie_size=None, profile=None):
    """Pushes frames from the calling thread, then exports."""
    assert maker.initWithURL(str(target))
    settings = {"fps": fps}
    if movie_size:
        settings["width"], settings["height"] = movie_size
    if profile:
        settings["profile"] = str(profile)
    maker.addVideoInput(settings)
    answers = [push(maker, *p) for p in pushes]
    maker.markAsFinished()
    return answers


def test_pushed_frames_come_back_as_pushed(maker, tmp_path):
    w, h = 96, 64
    frames = [(frame_pixels(w, h, i), i / 30) for i in range(12)]
    feeder = make_movie(maker, tmp_path / "out.mp4", frames, w, h)
    assert feeder.pushed == [True] * 12
    info = probe(tmp_path / "out.mp4")
    assert info["format"]["format_name"].startswith("mov,mp4")
    [video] = streams(info, "video")
    assert (video["codec_name"], video["width"], video["height"]) == ("mpeg4", w, h)
    assert (video["color_space"], video["color_primaries"], video["color_transfer"], video["color_range"]) == \
        ("bt709", "bt709", "bt709", "tv")
    times = [tick_time(i / 30) for i in range(12)]
    assert info["video_times"] == pytest.approx(times)
    # Each frame shows until the next; the last for one period of 333 ticks.
    assert info["video_durations"] == pytest.approx([b - a for a, b in zip(times, times[1:])] + [0.0333])
    decoded = decode_frames(tmp_path / "out.mp4", w, h)
    assert len(decoded) == 12
    for got, (pixels, _) in zip(decoded, frames):
        assert psnr(got, top_down_rgb(pixels, w, h)) >= 35


def test_two_by_two_rows_are_swapped(maker, tmp_path):
    # Bottom row red, top row blue, as pushed.
    red, blue = bytes([255, 0, 0, 0]), bytes([0, 0, 255, 0])
    pixels = red * 2 + blue * 2
    export(maker, tmp_path / "out.mp4", [(2, 2, pixels, 0.0)], movie_size=(32, 32))
    [picture] = decode_frames(tmp_path / "out.mp4", 32, 32)
    top, bottom = picture[3 * (4 * 32 + 16):][:3], picture[3 * (28 * 32 + 16):][:3]
    assert top[2] > 200 and top[0] < 60
    assert bottom[0] > 200 and bottom[2] < 60


def test_padded_rows_and_extra_bytes_are_ignored(maker, tmp_path):
    w, h, stride = 64, 48, 64 * 4 + 24
    plain = frame_pixels(w, h, 3)
    padded = b"".join(plain[y * w * 4:(y + 1) * w * 4] + b"\xff" * 24 for y in range(h)) + b"\x7f" * 100
    answers = export(maker, tmp_path / "out.mp4", [(w, h, padded, 0.0, (8, 32), stride)])
    assert answers == [True]
    [picture] = decode_frames(tmp_path / "out.mp4", w, h)
    assert psnr(picture, top_down_rgb(plain, w, h)) >= 35


def test_sixteen_bits_per_component(maker, tmp_path):
    w, h = 64, 48
    plain = frame_pixels(w, h, 1)
    wide = b"".join(struct.pack(">4H", *(v * 257 for v in plain[i:i + 4])) for i in range(0, len(plain), 4))
    assert export(maker, tmp_path / "out.mp4", [(w, h, wide, 0.0, (16, 64), w * 8)]) == [True]
    [picture] = decode_frames(tmp_path / "out.mp4", w, h)
    assert psnr(picture, top_down_rgb(plain, w, h)) >= 35


@pytest.mark.parametrize("case", [
    dict(data_size=16 * 16 * 4 - 1),          # rows do not fit the data
    dict(data_size=-1),                       # a negative size
    dict(height=-16),                         # a negative height
    dict(bytes_per_row=-64),                  # negative rows
    dict(bytes_per_row=16 * 4 - 4),           # rows shorter than their pixels
    dict(width=0),
    dict(bits=(8, 24)),                       # no skipped component
    dict(bits=(5, 16)),
    dict(bits=(32, 128)),
])
def test_frames_that_make_no_image_are_refused(maker, tmp_path, case):
    w, h = case.get("width", 16), case.get("height", 16)
    pixels = frame_pixels(16, 16)
    answers = export(maker, tmp_path / "out.mp4",
                     [(w, h, pixels, 0.0, case.get("bits", (8, 32)), case.get("bytes_per_row", 64),
                       case.get("data_size"))])
    assert answers == [False]
    assert not (tmp_path / "out.mp4").exists()  # no frame, no audio: nothing to export


@pytest.mark.parametrize("fps", [0.0, -30.0, float("nan"), 20000.0])
def test_frame_rates_that_give_no_frame_period_refuse_the_frame(maker, tmp_path, fps):
    answers = export(maker, tmp_path / "out.mp4", [(16, 16, frame_pixels(16, 16), 0.0)], fps=fps)
    assert answers == [False]
    assert not (tmp_path / "out.mp4").exists()


@pytest.mark.parametrize("seconds", [-0.5, float("nan"), 1e30, 9.3e14])
def test_times_that_are_no_tick_refuse_the_frame(maker, tmp_path, seconds):
    answers = export(maker, tmp_path / "out.mp4",
                     [(16, 16, frame_pixels(16, 16, 0), 0.0), (16, 16, frame_pixels(16, 16, 1), seconds)])
    assert answers == [True, False]
    assert probe(tmp_path / "out.mp4")["video_times"] == [0.0]


@pytest.mark.parametrize("fps, period", [(30.0, 0.0333), (29.97, 0.0333), (25.0, 0.04), (24.0, 0.0416),
                                         (60.0, 0.0166)])
def test_a_frame_lasts_one_truncated_period(maker, tmp_path, fps, period):
    export(maker, tmp_path / "out.mp4", [(16, 16, frame_pixels(16, 16), 1.5)], fps=fps)
    info = probe(tmp_path / "out.mp4")
    assert info["video_times"] == [1.5]  # 15000 ticks
    assert info["video_durations"] == pytest.approx([period])


@pytest.mark.parametrize("order", [
    [0, 1, 2, 3, 4, 5, 6, 7],          # in time order
    [7, 6, 5, 4, 3, 2, 1, 0],          # reversed
    [4, 5, 6, 7, 0, 1, 2, 3],          # second half first
    [0, 2, 4, 6, 1, 3, 5, 7],          # interleaved
    [3, 6, 0, 5, 7, 2, 1, 4],          # shuffled
])
def test_frames_appear_in_time_order_whatever_order_they_arrive_in(maker, tmp_path, order):
    w, h = 48, 32
    export(maker, tmp_path / "out.mp4", [(w, h, frame_pixels(w, h, i), i * 0.1) for i in order])
    info = probe(tmp_path / "out.mp4")
    assert info["video_times"] == pytest.approx([tick_time(i * 0.1) for i in range(8)])
    for i, picture in enumerate(decode_frames(tmp_path / "out.mp4", w, h)):
        scores = [psnr(picture, top_down_rgb(frame_pixels(w, h, k), w, h)) for k in range(8)]
        assert scores.index(max(scores)) == i and scores[i] >= 35


def test_a_later_frame_at_the_same_time_replaces_the_earlier(maker, tmp_path):
    w, h = 48, 32
    export(maker, tmp_path / "out.mp4", [(w, h, frame_pixels(w, h, 0), 0.0), (w, h, frame_pixels(w, h, 1), 0.1),
                                         (w, h, frame_pixels(w, h, 5), 0.0)])
    assert probe(tmp_path / "out.mp4")["video_times"] == pytest.approx([0.0, tick_time(0.1)])
    first = decode_frames(tmp_path / "out.mp4", w, h)[0]
    assert psnr(first, top_down_rgb(frame_pixels(w, h, 5), w, h)) >= 35


def shuffled(count, seed=19):
    order = list(range(count))
    random.Random(seed).shuffle(order)
    return order


def test_frames_in_any_order_give_the_movie_of_frames_in_order(maker, tmp_path):
    # More frames than the export compresses in one stretch.
    w, h, count = 64, 48, 150
    sizes = {}
    for name, order in [("in", list(range(count))), ("reversed", list(reversed(range(count)))),
                        ("shuffled", shuffled(count))]:
        target = tmp_path / f"{name}.mp4"
        assert export(maker, target, [(w, h, frame_pixels(w, h, i), i / 30) for i in order]) == [True] * count
        sizes[name] = os.path.getsize(target)
        assert probe(target)["video_times"] == pytest.approx([tick_time(i / 30) for i in range(count)])
        decoded = decode_frames(target, w, h)
        assert len(decoded) == count
        for i, picture in enumerate(decoded):
            assert psnr(picture, top_down_rgb(frame_pixels(w, h, i), w, h)) >= 35, (name, i)
    assert sizes["reversed"] <= 1.1 * sizes["in"]
    assert sizes["shuffled"] <= 1.1 * sizes["in"]


def test_a_frame_replaced_inside_a_run_leaves_the_frames_after_it_intact(maker, tmp_path):
    # The frames after the replaced one were compressed against it.
    w, h = 64, 48
    pushes = [(w, h, frame_pixels(w, h, i), i / 30) for i in range(30)] + [(w, h, frame_pixels(w, h, 99), 10 / 30)]
    export(maker, tmp_path / "out.mp4", pushes)
    assert probe(tmp_path / "out.mp4")["video_times"] == pytest.approx([tick_time(i / 30) for i in range(30)])
    for i, picture in enumerate(decode_frames(tmp_path / "out.mp4", w, h)):
        assert psnr(picture, top_down_rgb(frame_pixels(w, h, 99 if i == 10 else i), w, h)) >= 35, i


def test_frames_of_another_size_are_scaled_to_the_movie(maker, tmp_path):
    small = frame_pixels(64, 48, 2)
    export(maker, tmp_path / "out.mp4", [(64, 48, small, 0.0)], movie_size=(128, 96))
    [video] = streams(probe(tmp_path / "out.mp4"), "video")
    assert (video["width"], video["height"]) == (128, 96)
    # Scaled back down, it matches what was pushed.
    [picture] = decode_frames(tmp_path / "out.mp4", 64, 48, rescale=True)
    assert psnr(picture, top_down_rgb(small, 64, 48)) >= 30


def test_without_a_movie_size_every_frame_takes_the_first_frames_size(maker, tmp_path):
    export(maker, tmp_path / "out.mp4", [(40, 30, frame_pixels(40, 30), 0.0), (20, 10, frame_pixels(20, 10), 0.1)])
    [video] = streams(probe(tmp_path / "out.mp4"), "video")
    assert (video["width"], video["height"]) == (40, 30)
    assert len(probe(tmp_path / "out.mp4")["video_times"]) == 2


def test_the_reserved_argument_has_no_effect(maker, tmp_path):
    w, h = 32, 16
    export(maker, tmp_path / "a.mp4", [(w, h, frame_pixels(w, h), 0.0, (8, 32), None, None, 0)])
    export(maker, tmp_path / "b.mp4", [(w, h, frame_pixels(w, h), 0.0, (8, 32), None, None, -12345)])
    assert decode_frames(tmp_path / "a.mp4", w, h) == decode_frames(tmp_path / "b.mp4", w, h)


def solid_frame(width, height, bits, padding, colour=(255, 0, 0), pad_colour=(0, 255, 0)):
    """A frame of one colour whose row padding (`padding` bytes) holds another."""
    if bits == 16:
        pixel = struct.pack(">4H", *(c * 257 for c in colour), 0)
        pad = (struct.pack(">4H", *(c * 257 for c in pad_colour), 0) * padding)[:padding]
    else:
        pixel = bytes(colour) + b"\0"
        pad = ((bytes(pad_colour) + b"\0") * padding)[:padding]
    return b"".join(pixel * width + pad for _ in range(height))


@pytest.mark.parametrize("bits", [8, 16])
@pytest.mark.parametrize("width, height", [(1, 1), (3, 3), (17, 13), (1, 17), (17, 1), (3, 17)])
@pytest.mark.parametrize("padding", [0, 8])
def test_every_pixel_of_odd_frames_and_nothing_beyond_them(maker, tmp_path, bits, width, height, padding):
    pixels = solid_frame(width, height, bits, padding)
    row = width * bits // 2 + padding
    assert export(maker, tmp_path / "out.mp4", [(width, height, pixels, 0.0, (bits, bits * 4), row)]) == [True]
    [picture] = decode_frames(tmp_path / "out.mp4", width, height)
    colours = {tuple(picture[i:i + 3]) for i in range(0, len(picture), 3)}
    assert all(r >= 235 and g <= 20 and b <= 20 for r, g, b in colours), colours


@pytest.mark.parametrize("height, bytes_per_row", [(-1, 0), (-1, 8), (2**31 - 1, 0), (2**31 - 1, 8), (-2**31, 0)])
def test_a_height_no_buffer_holds_is_refused_at_once(tmp_path, height, bytes_per_row):
    # A copy row by row before the check takes seconds, or forever.
    result = run_script(f"""
import FilmWriter, ImageKit
m = FilmWriter.CMovieMaker()
m.initWithURL({str(tmp_path / "out.mp4")!r})
m.addVideoInput({{"fps": 30.0}})
data = ImageKit.FrameData(bytes(16))
print(m.appendVideoSample(0, 2, {height}, 8, 32, {bytes_per_row}, data.pointer(), 16, 0.0))
""", timeout=5)
    assert (result.returncode, result.stdout) == (0, "False\n"), result.stderr
