"""A forked child and the writers it inherits: they stay the parent's. The
child ends through the interpreter's normal exit, leaves the parent's working
movie and export alone, and its own writers work as usual."""
import json
import os

import pytest

from conftest import decode_frames, frame_pixels, probe, psnr, run_script, streams, tick_time, top_down_rgb

W, H = 96, 64
FRAMES = 90  # pushed by the parent, before and after the fork
FORK_AT = 30

# The parent pushes frames into `parent`, from its own thread ("idle": no
# frame in the works at the fork) or from the writing task, which goes on
# pushing while the child runs ("compressing"). The child runs CHILD and
# ends with sys.exit(0); the parent waits for it (bounded only so that a hang
# fails instead of holding the run), then exports.
SCRIPT = """
import json, os, signal, sys, threading, time, warnings
import FilmWriter, ImageKit
from conftest import frame_pixels, make_movie
warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
folder, mode, W, H, FRAMES, FORK_AT = {folder!r}, {mode!r}, {w}, {h}, {frames}, {fork_at}
target = os.path.join(folder, "parent.mp4")
working = os.path.join(folder, "parent")

def push(maker, i):
    pixels = frame_pixels(W, H, i)
    data = ImageKit.FrameData(pixels)
    return maker.appendVideoSample(0, W, H, 8, 32, W * 4, data.pointer(), len(pixels), i / 30)

class Pusher:
    def __init__(self, maker):
        self.maker, self.next = maker, 0
        self.forked, self.pushed = threading.Event(), threading.Event()
    def onRequestMediaDataWhenReadyOnQueue(self, context):
        if self.next < FRAMES and (self.next < FORK_AT or self.forked.is_set()):
            push(self.maker, self.next)
            self.next += 1
            if self.next == FORK_AT + 5:
                self.pushed.set()
        else:
            time.sleep(0.001)

parent = FilmWriter.CMovieMaker()
pusher = Pusher(parent)
parent.setCore(pusher)
parent.initWithURL(target)
parent.addVideoInput({{"fps": 30.0}})
if mode == "idle":
    for i in range(FORK_AT):
        push(parent, i)
else:
    parent.startWriting()
    while pusher.next < FORK_AT:
        time.sleep(0.001)
    # Frames go on being pushed and compressed across the fork.
    pusher.forked.set()
    pusher.pushed.wait(30)

pid = os.fork()
if pid == 0:
    inherited = parent
    parents_file = os.stat(working).st_ino
    answers = {{}}
{child}
    with open(os.path.join(folder, "child.json"), "w") as f:
        json.dump(answers, f)
    sys.exit(0)

if mode == "idle":
    for i in range(FORK_AT, FRAMES):
        push(parent, i)
for _ in range(6000):
    ended, status = os.waitpid(pid, os.WNOHANG)
    if ended:
        break
    time.sleep(0.01)
else:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    status = None
while mode == "compressing" and pusher.next < FRAMES:
    time.sleep(0.001)
parent.finishWriting()
kept = os.path.exists(working) and open(working, "rb").read(4) == b"\\x89QVX"
parent.markAsFinished()
print(json.dumps({{"child": "hung" if status is None else os.waitstatus_to_exitcode(status),
                  "working movie kept": kept}}))
"""

# What the child does with the writer it inherited before it exits.
CHILDREN = {
    "exits at once": "    pass",
    "calls the inherited writer": """
    answers["append"] = push(inherited, 200)
    answers["mark"] = inherited.markAsFinished()
    answers["after mark"] = sorted(os.listdir(folder))
    answers["finish"] = inherited.finishWriting()
    answers["close"] = inherited.close()
    answers["after close"] = sorted(os.listdir(folder))
    # The parent's own target: its working movie is in use, so another is made.
    answers["init same"] = inherited.initWithURL(target)
    answers["after init same"] = sorted(os.listdir(folder))
    answers["same file"] = os.stat(working).st_ino == parents_file
    # Another target: the child's own working movie goes, the parent's stays.
    answers["init"] = inherited.initWithURL(os.path.join(folder, "again.mp4"))
    answers["after init"] = sorted(os.listdir(folder))
    push(inherited, 0)
    inherited.markAsFinished()
    del inherited, parent
    own = FilmWriter.CMovieMaker()
    make_movie(own, os.path.join(folder, "own.mp4"), [(frame_pixels(W, H, i), i / 30) for i in range(10)], W, H)
    own.close()
    del own
""",
}


def assert_whole_movie(path, count):
    info = probe(path)
    [video] = streams(info, "video")
    assert (video["width"], video["height"]) == (W, H)
    assert info["video_times"] == pytest.approx([tick_time(i / 30) for i in range(count)])
    decoded = decode_frames(path, W, H)
    assert len(decoded) == count
    for i, got in enumerate(decoded):
        assert psnr(got, top_down_rgb(frame_pixels(W, H, i), W, H)) >= 35, f"frame {i}"


@pytest.mark.parametrize("child", sorted(CHILDREN))
@pytest.mark.parametrize("mode", ["idle", "compressing"])
def test_a_child_leaves_the_parents_writer_alone(tmp_path, mode, child):
    code = SCRIPT.format(folder=str(tmp_path), mode=mode, w=W, h=H, frames=FRAMES, fork_at=FORK_AT, child=CHILDREN[child])
    result = run_script(code, timeout=240, cwd=os.path.dirname(__file__))
    assert result.returncode == 0, result.stderr[-3000:]
    outcome = json.loads(result.stdout)
    assert outcome == {"child": 0, "working movie kept": True}, result.stderr[-3000:]
    assert_whole_movie(tmp_path / "parent.mp4", FRAMES)
    answers = json.loads((tmp_path / "child.json").read_text())
    if child == "exits at once":
        assert answers == {}
        assert sorted(os.listdir(tmp_path)) == ["child.json", "parent.mp4"]
        return
    # As a writer without a movie answers; the parent's working movie stays,
    # no export is written for it, and the parent's target gets a working
    # movie of the child's own.
    assert answers == {
        "append": True, "mark": None, "finish": True, "close": None,
        "after mark": ["parent"], "after close": ["parent"],
        "init same": True, "after init same": ["parent", "parent.working"], "same file": True,
        "init": True, "after init": ["again", "parent"],
    }
    # Once given a target of the child's own, the inherited writer works as
    # any writer does, and so does one the child made.
    assert_whole_movie(tmp_path / "again.mp4", 1)
    assert_whole_movie(tmp_path / "own.mp4", 10)
    assert sorted(os.listdir(tmp_path)) == ["again.mp4", "child.json", "own.mp4", "parent.mp4"]
