"""Image buffers, frame data and texts, and the compositor and movie maker
whose methods use them, deleted by another thread while a call that gave the
interpreter lock up uses them: the delete takes effect when that call ends,
and nothing crashes."""
import subprocess
import sys
import textwrap

import pytest

ROUNDS = 40

# Each round: the object is made, one thread calls into a module with it (the
# call gives the lock up for its native work, which is long enough here that
# the other thread runs meanwhile), and the main thread deletes the object as
# soon as it gets the lock back.
RACE = """
import threading
import FilmWriter, ImageKit, LayerMixer, _FilmWriter, _ImageKit, _LayerMixer
mixer = LayerMixer.LayerMixer()
maker = FilmWriter.CMovieMaker()
maker.addVideoInput({{"fps": 30.0}})
pixels = bytes(1920 * 1080 * 4)
for round in range({rounds}):
    {make}
    inside = threading.Event()
    def use():
        inside.set()
        {use}
    thread = threading.Thread(target=use)
    thread.start()
    inside.wait()
    {delete}
    thread.join()
print("finished", flush=True)
"""

BUFFER = "buffer = ImageKit.ImageBuffer(1024, 1024, 4)"
DRAW = "mixer.CompositeWithSetting(buffer, (0, 0, 0, 0, 0.0), 0, 1024, 0xFF102030, 0.5, 8, 1, 1, 1)"
FRAME = "data = ImageKit.FrameData(pixels); frame = data.pointer()"
APPEND = "maker.appendVideoSample(0, 1920, 1080, 8, 32, 1920 * 4, frame, len(pixels), 0.0)"
TEXT = "text = ImageKit.WideText('x' * 4000000); path = text.pointer()"
OPEN = "maker.initWithURL(path)"
MAKER = "maker = FilmWriter.CMovieMaker(); maker.addVideoInput({'fps': 30.0}); "

CASES = [
    ("image buffer deleted", BUFFER, DRAW, "_ImageKit.delete_ImageBuffer(buffer)"),
    ("image buffer deleted as its base class", BUFFER, DRAW, "_ImageKit.delete_CQVXImageBuffer(buffer)"),
    ("frame data deleted", FRAME, APPEND, "_ImageKit.delete_FrameData(data)"),
    ("frame data's last reference dropped", FRAME, APPEND, "del data"),
    ("wide text deleted", TEXT, OPEN, "del text"),
    ("compositor deleted", "mixer = LayerMixer.LayerMixer(); " + BUFFER, DRAW, "_LayerMixer.delete_LayerMixer(mixer)"),
    ("movie maker deleted", MAKER + FRAME, APPEND, "_FilmWriter.delete_CMovieMaker(maker)"),
    ("movie maker's last reference dropped", MAKER + FRAME, APPEND, "maker.__dict__.pop('this')"),
]


@pytest.mark.parametrize("make,use,delete", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_a_delete_while_a_call_uses_the_object_waits_for_the_call(make, use, delete):
    script = textwrap.dedent(RACE).format(rounds=ROUNDS, make=make, use=use, delete=delete)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert (done.returncode, done.stdout) == (0, "finished\n"), f"status {done.returncode}\n{done.stderr[-3000:]}"
