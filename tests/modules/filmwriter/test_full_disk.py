"""A disk that fills up while the movie is exported: the export fails, and
once there is space again the next export holds every frame."""
import os
import random
import subprocess
import sys

import pytest

from conftest import decode_audio, decode_frames, frame_pixels, log_messages, psnr, rms, top_down_rgb, write_tone

W, H = 160, 96
COUNT = 60


def textured(index):
    """Gradients with grain in the brightness alone, so that every frame
    compresses to several pages of the disk and its colours still survive."""
    pixels = bytearray(frame_pixels(W, H, index))
    rng = random.Random(index)
    for p in range(0, len(pixels), 4):
        grain = rng.randrange(-24, 25)
        for c in range(3):
            pixels[p + c] = min(255, max(0, pixels[p + c] + grain))
    return bytes(pixels)


# Runs in a mount namespace of its own, on a small tmpfs at `disk`.
EXPORT_ON_A_FULL_DISK = r"""
import os, subprocess, sys
import FilmWriter, ImageKit
sys.path.insert(0, {tests!r})
from test_full_disk import COUNT, H, W, textured
disk, order, outside = sys.argv[1], [int(i) for i in sys.argv[2].split(",")], sys.argv[3]
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk], check=True)
m = FilmWriter.CMovieMaker()
assert m.initWithURL(disk + "/out.mp4")
m.addVideoInput({{"fps": 30.0}})
for index in order:
    pixels = textured(index)
    data = ImageKit.FrameData(pixels)
    assert m.appendVideoSample(0, W, H, 8, 32, W * 4, data.pointer(), len(pixels), index / 30)
# Every byte of the disk taken, so that what the movie still holds cannot be written.
fd = os.open(disk + "/filler", os.O_WRONLY | os.O_CREAT)
chunk = 1 << 20
while chunk:
    try:
        os.write(fd, bytes(chunk))
    except OSError:
        chunk //= 2
os.close(fd)
m.markAsFinished()
print("after the full disk:", sorted(os.listdir(disk)), flush=True)
os.remove(disk + "/filler")
m.markAsFinished()
print("after freeing space:", sorted(os.listdir(disk)), flush=True)
with open(disk + "/out.mp4", "rb") as movie, open(outside, "wb") as copy:
    copy.write(movie.read())
m.close()
"""


def shuffled():
    order = list(range(COUNT))
    random.Random(3).shuffle(order)
    return order


@pytest.mark.parametrize("order", [shuffled(), list(range(COUNT))], ids=["shuffled", "in order"])
def test_an_export_after_space_is_freed_holds_every_frame_added(tmp_path, order):
    made = subprocess.run(["unshare", "--mount", "true"], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"needs root to make a mount namespace ({made.stderr.strip()})")
    disk = tmp_path / "disk"
    disk.mkdir()
    outside = tmp_path / "out.mp4"
    script = EXPORT_ON_A_FULL_DISK.format(tests=os.path.dirname(__file__))
    run = subprocess.run(["unshare", "--mount", sys.executable, "-c", script, str(disk), ",".join(map(str, order)),
                          str(outside)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-3000:]
    # The first export failed cleanly: a line in the log, nothing left beside the working movie.
    failures = [m for m in log_messages(run.stderr) if m.startswith(f"Movie export to {disk}/out.mp4 failed")]
    assert len(failures) == 1, run.stderr[-3000:]
    assert "after the full disk: ['filler', 'out']" in run.stdout
    assert "after freeing space: ['out', 'out.mp4']" in run.stdout

    decoded = decode_frames(outside, W, H)
    assert len(decoded) == COUNT
    for index, got in enumerate(decoded):
        assert psnr(got, top_down_rgb(textured(index), W, H)) >= 32, index


# The working movie may not grow past what the frames made of it, as on a
# disk with no page to spare, while the audio is filled in at the export.
AUDIO_ON_A_FULL_DISK = r"""
import os, resource, signal, sys
import FilmWriter, ImageKit
sys.path.insert(0, {tests!r})
from test_full_disk import COUNT, H, W, textured
folder, clip = sys.argv[1], sys.argv[2]
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
m = FilmWriter.CMovieMaker()
assert m.initWithURL(folder + "/out.mp4")
m.addVideoInput({{"fps": 30.0}})
m.addAudioInput({{"clips": [clip]}})
m.setDuration(COUNT / 30)
for index in range(COUNT):
    pixels = textured(index)
    data = ImageKit.FrameData(pixels)
    assert m.appendVideoSample(0, W, H, 8, 32, W * 4, data.pointer(), len(pixels), index / 30)
m.finishWriting()
full = os.stat(folder + "/out").st_size
resource.setrlimit(resource.RLIMIT_FSIZE, (full, resource.RLIM_INFINITY))
m.markAsFinished()
print("after the full disk:", os.path.exists(folder + "/out.mp4"), flush=True)
resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
m.markAsFinished()
m.close()
"""


def test_audio_filled_on_a_full_disk_is_in_the_export_after_space_is_freed(tmp_path):
    clip = write_tone(tmp_path / "tone.wav", 0.5, 440)
    script = AUDIO_ON_A_FULL_DISK.format(tests=os.path.dirname(__file__))
    run = subprocess.run([sys.executable, "-c", script, str(tmp_path), clip],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-3000:]
    assert "after the full disk: False" in run.stdout, run.stdout
    assert len(decode_frames(tmp_path / "out.mp4", W, H)) == COUNT
    # The clip four times over, the last pass ending with the movie.
    samples = decode_audio(tmp_path / "out.mp4")
    for start in (0.1, 0.6, 1.1, 1.6):
        assert rms(samples, start, start + 0.3) > 5000, start
