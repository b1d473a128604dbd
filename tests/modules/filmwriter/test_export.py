"""Audio filling from the clip list, and the export with its profile."""
import math
import os
import stat
import subprocess
import sys

import pytest

from conftest import (RATE, decode_audio, frame_pixels, log_messages, make_movie, probe, rms, run_script, streams,
                      tone_level, wait_for, write_tone)

A, B = 440.0, 1320.0


def one_frame():
    return [(frame_pixels(16, 16), 0.0)]


def audio_seconds(path):
    return len(decode_audio(path)) / 48000


def heard(samples, start, end):
    """Which of the tones A and B sounds in [start, end), or None for silence."""
    if rms(samples, start, end) < 200:
        return None
    a, b = tone_level(samples, start, end, A), tone_level(samples, start, end, B)
    assert max(a, b) > 0.5, "neither tone"
    return "A" if a > b else "B"


def test_worked_example_cycles_the_clips_and_cuts_the_last(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 3.0, A)
    b = write_tone(tmp_path / "b.wav", 3.0, B, rate=48000, channels=2)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a, b], duration=10.0)
    info = probe(tmp_path / "out.mp4")
    assert len(streams(info, "video")) == 1 and len(streams(info, "audio")) == 1
    samples = decode_audio(tmp_path / "out.mp4")
    assert len(samples) / 48000 == pytest.approx(10.0, abs=0.03)
    sections = [(0.2, 2.8, "A"), (3.2, 5.8, "B"), (6.2, 8.8, "A"), (9.2, 9.9, "B")]
    assert [heard(samples, s, e) for s, e, _ in sections] == [who for _, _, who in sections]


def test_a_short_clip_repeats_and_is_cut_to_fit(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 4.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=10.0)
    samples = decode_audio(tmp_path / "out.mp4")
    assert len(samples) / 48000 == pytest.approx(10.0, abs=0.03)
    assert [heard(samples, s, s + 1.5) for s in (1.0, 5.0, 8.2)] == ["A", "A", "A"]


def test_a_long_clip_gives_only_the_movies_length(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 5.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=2.0)
    assert audio_seconds(tmp_path / "out.mp4") == pytest.approx(2.0, abs=0.03)


@pytest.mark.parametrize("duration", [0.0, float("nan"), -1.0])
def test_no_length_inserts_nothing_and_exports(maker, tmp_path, duration):
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=duration)
    info = probe(tmp_path / "out.mp4")
    assert len(streams(info, "video")) == 1 and streams(info, "audio") == []


def test_an_empty_clip_list_exports_video_only(maker, tmp_path):
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, duration=3.0)
    assert streams(probe(tmp_path / "out.mp4"), "audio") == []


def test_an_unopenable_clip_ends_the_filling(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    b = write_tone(tmp_path / "b.wav", 1.0, B)
    (tmp_path / "junk.wav").write_bytes(b"not audio at all")
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a, str(tmp_path / "junk.wav"), b],
               duration=10.0)
    samples = decode_audio(tmp_path / "out.mp4")
    assert len(samples) / 48000 == pytest.approx(1.0, abs=0.03)
    assert heard(samples, 0.2, 0.8) == "A"


def test_clips_without_tracks_end_the_filling_after_one_pass(maker, tmp_path):
    empty = tmp_path / "empty.ffmeta"
    empty.write_text(";FFMETADATA1\ntitle=no tracks\n")
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[str(empty), str(empty)], duration=5.0)
    assert streams(probe(tmp_path / "out.mp4"), "audio") == []


def test_a_second_mark_exports_again_without_more_audio(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=2.0)
    os.remove(tmp_path / "out.mp4")
    maker.markAsFinished()
    assert audio_seconds(tmp_path / "out.mp4") == pytest.approx(2.0, abs=0.03)


def test_audio_time_carries_over_to_the_next_target_with_silence_before(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    make_movie(maker, tmp_path / "first.mp4", one_frame(), 16, 16, clips=[a], duration=2.0)
    maker.close()
    maker.initWithURL(str(tmp_path / "second.mp4"))
    maker.setDuration(4.0)
    maker.markAsFinished()  # the clip list still holds the clip
    samples = decode_audio(tmp_path / "second.mp4")
    assert len(samples) / 48000 == pytest.approx(4.0, abs=0.03)
    assert [heard(samples, s, s + 0.6) for s in (0.2, 1.2, 2.2, 3.2)] == [None, None, "A", "A"]


def test_a_missing_profile_uses_the_default(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=1.0,
               profile=tmp_path / "no-such.profile")
    info = probe(tmp_path / "out.mp4")
    assert streams(info, "video")[0]["codec_name"] == "mpeg4"
    assert streams(info, "audio")[0]["codec_name"] == "aac"


def test_the_sample_profile_works(maker, tmp_path):
    profile = os.path.join(os.environ["QVX_SOURCE_DIR"], "modules", "filmwriter", "sample.profile")
    assert os.path.isfile(profile)
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=1.0, profile=profile)
    info = probe(tmp_path / "out.mp4")
    assert streams(info, "video")[0]["codec_name"] == "mpeg4"
    assert streams(info, "audio")[0]["codec_name"] == "aac"


def test_a_profile_names_other_encoders_and_their_options(maker, tmp_path):
    profile = tmp_path / "small.profile"
    profile.write_text("# H.264 at a fixed quality, mono AAC at 64 kb/s\n"
                       "video_encoder=libx264\ncrf:v=20\npreset:v=ultrafast\n"
                       "audio_encoder = aac\nb:a=64k\nch_layout:a=mono\nar:a=44100\n")
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    frames = [(frame_pixels(32, 16, i), i / 10) for i in range(5)]
    make_movie(maker, tmp_path / "out.mp4", frames, 32, 16, fps=10.0, clips=[a], duration=1.0, profile=profile)
    info = probe(tmp_path / "out.mp4")
    [video], [audio] = streams(info, "video"), streams(info, "audio")
    assert video["codec_name"] == "h264" and video["color_space"] == "bt709"
    assert (audio["codec_name"], audio["channels"], audio["sample_rate"]) == ("aac", 1, "44100")
    assert info["video_times"] == pytest.approx([i / 10 for i in range(5)])


@pytest.mark.parametrize("text, named", [
    ("b:v=2M\nfrobnicate:v=1\n", "option 'frobnicate' is not known to encoder 'mpeg4'"),
    ("warp:a=9\n", "option 'warp' is not known to encoder 'aac'"),
    ("b:a=lots\n", "option 'b' of encoder 'aac' does not take the value 'lots'"),
    ("qscale=2\n", "option 'qscale' names no stream"),
    ("just some words\n", "line 1 is not key=value"),
    ("video_encoder=nosuch\n", "no video encoder named 'nosuch'"),
])
def test_a_bad_profile_fails_the_export_with_a_log_line_naming_it(maker, tmp_path, capfd, text, named):
    profile = tmp_path / "bad.profile"
    profile.write_text(text)
    (tmp_path / "out.mp4").write_bytes(b"an earlier export")
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, profile=profile)
    messages = log_messages(capfd.readouterr().err)
    assert any(m.startswith(f"Movie export to {tmp_path / 'out.mp4'} failed") and named in m for m in messages)
    # The earlier file stays; nothing half-written is left beside it.
    assert (tmp_path / "out.mp4").read_bytes() == b"an earlier export"
    assert sorted(os.listdir(tmp_path)) == ["bad.profile", "out", "out.mp4"]


def test_a_profile_given_as_bytes_is_no_path(maker, tmp_path):
    profile = tmp_path / "bad.profile"
    profile.write_text("warp:a=9\n")
    feeder_frames = one_frame()
    from conftest import FrameFeeder
    feeder = FrameFeeder(maker, feeder_frames, 16, 16)
    maker.setCore(feeder)
    maker.initWithURL(str(tmp_path / "out.mp4"))
    maker.addVideoInput({"fps": 30.0, "profile": str(profile).encode()})
    maker.startWriting()
    assert feeder.done.wait(30)
    assert streams(probe(tmp_path / "out.mp4"), "video")  # the default, not the bad profile


@pytest.mark.parametrize("kind", ["folder", "device", "fifo", "huge"])
def test_a_profile_that_cannot_be_read_means_the_default(tmp_path, kind):
    if kind == "folder":
        profile = tmp_path / "profiles"
        profile.mkdir()
    elif kind == "device":
        profile = "/dev/zero"
    elif kind == "fifo":
        profile = tmp_path / "pipe.profile"
        os.mkfifo(profile)
    else:
        # Read, it would fail the export; too large for a profile, it is not read.
        profile = tmp_path / "huge.profile"
        profile.write_text("warp:a=9\n" + "#" * (2 << 20) + "\n")
    a = write_tone(tmp_path / "a.wav", 0.5, A)
    result = run_script(f"""
import FilmWriter, ImageKit
m = FilmWriter.CMovieMaker()
m.initWithURL({str(tmp_path / "out.mp4")!r})
m.addVideoInput({{"fps": 30.0, "profile": {str(profile)!r}}})
m.addAudioInput({{"clips": [{a!r}]}})
m.setDuration(0.5)
pixels = bytes(16 * 16 * 4)
data = ImageKit.FrameData(pixels)
assert m.appendVideoSample(0, 16, 16, 8, 32, 64, data.pointer(), len(pixels), 0.0)
m.markAsFinished()
m.close()
""", timeout=60)
    assert result.returncode == 0, result.stderr[-3000:]
    info = probe(tmp_path / "out.mp4")
    assert streams(info, "video")[0]["codec_name"] == "mpeg4"
    assert streams(info, "audio")[0]["codec_name"] == "aac"
    assert "out" not in os.listdir(tmp_path)


@pytest.mark.parametrize("encoder, codec", [("libmp3lame", "mp3"), ("alac", "alac")])
def test_audio_encoders_that_take_other_sample_formats(maker, tmp_path, encoder, codec):
    profile = tmp_path / "audio.profile"
    profile.write_text(f"audio_encoder={encoder}\n")
    a = write_tone(tmp_path / "a.wav", 1.0, A)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=1.0, profile=profile)
    [audio] = streams(probe(tmp_path / "out.mp4"), "audio")
    assert audio["codec_name"] == codec
    samples = decode_audio(tmp_path / "out.mp4")
    assert heard(samples, 0.2, 0.8) == "A"


def test_a_killed_export_leaves_no_file_of_its_own(tmp_path):
    # The export re-encodes (another encoder than the frames'), so it runs a while.
    profile = tmp_path / "x264.profile"
    profile.write_text("video_encoder=libx264\npreset:v=veryslow\n")
    script = tmp_path / "export.py"
    script.write_text(f"""
import FilmWriter, ImageKit
m = FilmWriter.CMovieMaker()
m.initWithURL({str(tmp_path / "movie" / "out.mp4")!r})
m.addVideoInput({{"fps": 30.0, "profile": {str(profile)!r}}})
for i in range(150):
    pixels = bytes((i * 7 + k) % 256 for k in range(256)) * (320 * 240 * 4 // 256)
    data = ImageKit.FrameData(pixels)
    m.appendVideoSample(0, 320, 240, 8, 32, 1280, data.pointer(), len(pixels), i / 30)
print("exporting", flush=True)
m.markAsFinished()
""")
    (tmp_path / "movie").mkdir()
    process = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline() == "exporting\n"
        folder = str(tmp_path / "movie")

        def writing_export():
            # A file of the export's open in the movie's folder, named or not.
            if set(os.listdir(folder)) - {"out"}:
                return True
            for fd in os.listdir(f"/proc/{process.pid}/fd"):
                try:
                    link = os.readlink(f"/proc/{process.pid}/fd/{fd}")
                except OSError:
                    continue
                if link.startswith(folder) and link != os.path.join(folder, "out"):
                    return True
            return False

        wait_for(writing_export, timeout=60)
    finally:
        process.kill()
        process.wait(30)
    assert os.listdir(tmp_path / "movie") == ["out"]  # the working movie, which the next target replaces


@pytest.mark.parametrize("name", ["m" * 251 + ".mp4", "m" * 255, "m" * 250])
def test_names_up_to_the_limit_export(maker, tmp_path, name):
    target = tmp_path / name
    make_movie(maker, target, one_frame(), 16, 16)
    assert streams(probe(target), "video")
    maker.close()
    assert os.listdir(tmp_path) == [name]


def test_a_symlinked_target_keeps_its_link_and_the_targets_mode(maker, tmp_path):
    (tmp_path / "real").mkdir()
    real = tmp_path / "real" / "movie.mp4"
    real.write_bytes(b"an earlier export")
    os.chmod(real, 0o640)
    link = tmp_path / "link.mp4"
    link.symlink_to(real)
    make_movie(maker, link, one_frame(), 16, 16)
    maker.close()
    assert os.readlink(link) == str(real)
    assert streams(probe(real), "video")
    assert os.stat(real).st_mode & 0o7777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["link.mp4", "real"]
    assert os.listdir(tmp_path / "real") == ["movie.mp4"]


def test_a_replaced_target_keeps_its_mode_and_a_new_one_follows_the_umask(maker, tmp_path):
    kept = tmp_path / "kept.mp4"
    kept.write_bytes(b"x")
    os.chmod(kept, 0o604)
    make_movie(maker, kept, one_frame(), 16, 16)
    assert os.stat(kept).st_mode & 0o7777 == 0o604
    mask = os.umask(0o027)
    try:
        make_movie(maker, tmp_path / "new.mp4", one_frame(), 16, 16)
    finally:
        os.umask(mask)
    assert os.stat(tmp_path / "new.mp4").st_mode & 0o7777 == 0o640


def sine_residual(block, start, frequency, rate=RATE):
    """What is left of `block` (beginning at sample `start`) beside the best
    fitting sine of `frequency`, over the block's energy."""
    w = 2 * math.pi * frequency / rate
    sines = [math.sin(w * (start + i)) for i in range(len(block))]
    cosines = [math.cos(w * (start + i)) for i in range(len(block))]
    ss, sc, cc = sum(x * x for x in sines), sum(x * y for x, y in zip(sines, cosines)), sum(y * y for y in cosines)
    ys, yc = sum(v * x for v, x in zip(block, sines)), sum(v * y for v, y in zip(block, cosines))
    det = ss * cc - sc * sc
    a, b = (ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det
    rest = sum((v - a * x - b * y) ** 2 for v, x, y in zip(block, sines, cosines))
    return math.sqrt(rest / max(sum(v * v for v in block), 1))


@pytest.mark.parametrize("clip_seconds, seconds", [
    # Long enough to be encoded in stretches side by side: no seam may be heard.
    (12.0, 12.0),
    # Half a second of the tone holds whole periods, so the filled track is one
    # tone; its stretches repeat on the frame grid and are encoded once.
    (0.5, 20.0),
])
def test_a_long_track_is_one_seamless_signal(maker, tmp_path, clip_seconds, seconds):
    a = write_tone(tmp_path / "a.wav", clip_seconds, A, rate=RATE)
    make_movie(maker, tmp_path / "out.mp4", one_frame(), 16, 16, clips=[a], duration=seconds)
    samples = decode_audio(tmp_path / "out.mp4")
    assert len(samples) / RATE == pytest.approx(seconds, abs=0.03)
    # Blocks of 1000 samples, so that frame boundaries fall inside them: every
    # stretch of the track is the clean tone.
    worst = max(sine_residual(samples[start:start + 1000], start, A)
                for start in range(1000, len(samples) - 2000, 1000))
    assert worst < 0.1


def socket_at(path):
    import socket
    s = socket.socket(socket.AF_UNIX)
    s.bind(str(path))
    s.close()


@pytest.mark.parametrize("kind", ["folder", "fifo", "device", "socket", "link to a fifo"])
def test_a_target_that_is_no_regular_file_is_refused_and_left_alone(maker, tmp_path, capfd, kind):
    target = tmp_path / "out.mp4"
    node = tmp_path / "node" if kind == "link to a fifo" else target
    if kind == "folder":
        node.mkdir()
    elif kind in ("fifo", "link to a fifo"):
        os.mkfifo(node)
    elif kind == "device":
        if os.geteuid() != 0:
            pytest.skip("needs root to make a device node")
        os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    else:
        socket_at(node)
    if node != target:
        target.symlink_to(node)
    before = os.lstat(node)
    make_movie(maker, target, one_frame(), 16, 16)
    messages = log_messages(capfd.readouterr().err)
    assert any(m.startswith(f"Movie export to {target} failed") and str(node) in m for m in messages), messages
    after = os.lstat(node)
    assert (after.st_ino, after.st_mode, after.st_rdev) == (before.st_ino, before.st_mode, before.st_rdev)
    assert sorted(os.listdir(tmp_path)) == sorted({"out", "out.mp4", node.name})


@pytest.mark.parametrize("fps, times", [
    # Past 2^31 ticks: the frames 1 s apart land where they were pushed.
    (1.0, [0.0, 214748.5, 214749.5]),
    (1.0, [0.0, 1.0, 300000.0]),
    (4.0, [0.25, 214749.25, 214749.5]),
])
def test_times_beyond_two_to_the_31_ticks_keep_their_places(maker, tmp_path, fps, times):
    w, h = 16, 16
    frames = [(frame_pixels(w, h, i), t) for i, t in enumerate(times)]
    make_movie(maker, tmp_path / "out.mp4", frames, w, h, fps=fps)
    info = probe(tmp_path / "out.mp4")
    assert info["video_times"] == pytest.approx(times, abs=1e-4)
    assert info["video_durations"][-1] == pytest.approx(1 / fps, abs=1e-4)
    assert float(streams(info, "video")[0]["duration"]) == pytest.approx(times[-1] + 1 / fps - times[0], abs=1e-3)


def test_times_no_mpeg4_track_holds_fail_the_export_with_a_log_line(maker, tmp_path, capfd):
    # 333-tick frames 214748.5 s apart: no track time scale holds both exactly.
    target = tmp_path / "out.mp4"
    target.write_bytes(b"an earlier export")
    frames = [(frame_pixels(16, 16, 0), 0.0), (frame_pixels(16, 16, 1), 214748.5)]
    make_movie(maker, target, frames, 16, 16, fps=30.0)
    messages = log_messages(capfd.readouterr().err)
    assert any(m.startswith(f"Movie export to {target} failed") for m in messages), messages
    assert target.read_bytes() == b"an earlier export"
    assert sorted(os.listdir(tmp_path)) == ["out", "out.mp4"]
