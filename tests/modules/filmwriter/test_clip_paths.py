"""What a clip path may name: a local file and nothing else, never a
protocol, and nothing that could block the export (a FIFO, standard input)."""
import os
import subprocess
import sys

import pytest

from counting_server import serving
from conftest import decode_audio, rms, tone_level, write_tone

A, B = 440.0, 1320.0
HERE = os.path.dirname(os.path.abspath(__file__))

# One export, in a process of its own: a clip that blocked would hold the
# export, and the test, for good.
EXPORT = r"""
import sys
sys.path.insert(0, sys.argv[1])
import FilmWriter
from conftest import frame_pixels, make_movie
maker = FilmWriter.CMovieMaker()
make_movie(maker, sys.argv[2], [(frame_pixels(16, 16), 0.0)], 16, 16, clips=sys.argv[3:], duration=3.0)
maker.finishWriting()
"""


def export(tmp_path, clips, stdin=b""):
    target = tmp_path / "out.mp4"
    result = subprocess.run([sys.executable, "-c", EXPORT, HERE, str(target)] + clips, cwd=str(tmp_path),
                            input=stdin, capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr.decode()
    return decode_audio(target)


def tone_in(samples, start, end):
    if rms(samples, start, end) < 200:
        return None
    return "A" if tone_level(samples, start, end, A) > tone_level(samples, start, end, B) else "B"


@pytest.fixture
def server(tmp_path):
    with serving((tmp_path / "b.wav").read_bytes()) as running:
        yield running


@pytest.fixture
def tones(tmp_path):
    write_tone(tmp_path / "a.wav", 1.0, A)
    write_tone(tmp_path / "b.wav", 1.0, B)


@pytest.mark.parametrize("name", ["url", "pipe:0", "/dev/stdin", "file:b.wav", "fifo.wav", "subfile"])
def test_a_clip_that_is_no_local_file_ends_the_filling(tmp_path, tones, server, name):
    os.mkfifo(str(tmp_path / "fifo.wav"))
    clip = {"url": "http://127.0.0.1:%d/b.wav" % server.server_address[1],
            "subfile": "subfile,,start,0,end,0,,:%s" % (tmp_path / "b.wav")}.get(name, name)
    # Standard input holds a clip, which no path may read.
    try:
        samples = export(tmp_path, ["a.wav", clip, "b.wav"], stdin=(tmp_path / "b.wav").read_bytes())
    except subprocess.TimeoutExpired:
        pytest.fail("the export blocked on %s" % clip)
    # The first clip, then the filling ends at the one that does not open.
    assert len(samples) / 48000 == pytest.approx(1.0, abs=0.03)
    assert tone_in(samples, 0.2, 0.8) == "A"
    assert server.requests == 0


def test_a_colon_belongs_to_the_clip_name(tmp_path, tones):
    write_tone(tmp_path / "a:b.wav", 1.0, B)
    samples = export(tmp_path, ["a.wav", "a:b.wav"])
    assert len(samples) / 48000 == pytest.approx(3.0, abs=0.03)
    assert [tone_in(samples, t, t + 0.6) for t in (0.2, 1.2, 2.2)] == ["A", "B", "A"]
