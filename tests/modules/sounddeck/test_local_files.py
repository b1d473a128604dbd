"""What a path given to the player may name: a local file and nothing else,
opened without ever waiting on the file; and the length a file answers is
that of the track it plays."""
import os
import subprocess
import sys

import pytest

from counting_server import serving
from sounds import write_wav

# Opens each path given on the command line and prints what Open, its events
# and CheckFile answered. In a process of its own: a path that blocked would
# freeze every Python thread of the test run.
PROBE = r"""
import sys
import SoundDeck
box = SoundDeck.AudioBox()
events = []
box.SetCallback(lambda *args: events.append(args[0]))
for path in sys.argv[1:]:
    del events[:]
    opened = box.Open(path)
    print(repr((path, opened, list(events), box.CheckFile(path))), flush=True)
"""


def probe(paths, cwd, stdin=b""):
    result = subprocess.run([sys.executable, "-c", PROBE] + list(paths), cwd=str(cwd), input=stdin,
                            capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr.decode()
    lines = [eval(line) for line in result.stdout.decode().splitlines()]
    return {path: (opened, events, checked) for path, opened, events, checked in lines}


REFUSED = (False, ["OpenFail"], (0, ""))
OPENED = (True, ["OpenOK"], (1, ""))


def test_paths_name_files_never_protocols(tmp_path):
    write_wav(tmp_path / "good.wav", 0.1)
    body = (tmp_path / "good.wav").read_bytes()
    with serving(body) as server:
        url = "http://127.0.0.1:%d/good.wav" % server.server_address[1]
        paths = [url, "pipe:0", "file:good.wav", "subfile,,start,0,end,0,,:%s" % (tmp_path / "good.wav"),
                 "/dev/stdin"]
        # Standard input holds a playable file, which none of these may read.
        answers = probe(paths, tmp_path, stdin=body)
        assert answers == {path: REFUSED for path in paths}
        assert server.requests == 0


def test_a_colon_belongs_to_the_file_name(tmp_path):
    write_wav(tmp_path / "a:b.wav", 0.1)
    (tmp_path / "file:x").mkdir()
    write_wav(tmp_path / "file:x" / "c.wav", 0.1)
    paths = ["a:b.wav", str(tmp_path / "a:b.wav"), "file:x/c.wav"]
    assert probe(paths, tmp_path) == {path: OPENED for path in paths}


def test_what_is_no_regular_file_answers_at_once_as_unopenable(tmp_path):
    os.mkfifo(str(tmp_path / "fifo.wav"))
    (tmp_path / "folder.wav").mkdir()
    paths = ["fifo.wav", str(tmp_path / "fifo.wav"), "folder.wav", "/dev/zero"]
    try:
        answers = probe(paths, tmp_path)
    except subprocess.TimeoutExpired:
        pytest.fail("opening a FIFO blocked")
    assert answers == {path: REFUSED for path in paths}


def test_the_length_is_the_played_tracks(tmp_path):
    path = tmp_path / "two.mkv"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=2:r=8000",
                    "-f", "lavfi", "-i", "sine=f=660:d=3:r=8000", "-map", "0", "-map", "1", "-c:a", "flac",
                    str(path)], check=True, timeout=60)
    import SoundDeck
    box = SoundDeck.AudioBox()
    assert box.Open(str(path)) is True
    assert box.GetDuration() == 2.0
    # Seeks stop at the played track's end, not at the longer track's.
    assert box.SetPos(2.5) is True
    assert box.GetPos() <= 2.0
    del box
