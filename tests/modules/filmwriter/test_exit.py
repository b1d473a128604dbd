"""A script that ends while a writing task runs: through a plain interpreter
and through the launcher, the process ends as the script asked, and no
working movie or half-written export is left behind."""
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import pytest

APP = pathlib.Path(os.environ["QVX_BUILD_DIR"]) / "app"

# Frames pushed from the writing task until the script ends; a second writer
# exports on a thread of its own meanwhile.
SCRIPT = """
import os, signal, sys, threading
import FilmWriter, ImageKit
folder = os.environ["MOVIES"]
pixels = bytes(range(256)) * (64 * 48 * 4 // 256)
data = ImageKit.FrameData(pixels)
pushed = threading.Event()

class Core:
    def __init__(self, maker):
        self.maker, self.n = maker, 0
    def onRequestMediaDataWhenReadyOnQueue(self, context):
        self.maker.appendVideoSample(0, 64, 48, 8, 32, 256, data.pointer(), len(pixels), self.n / 30)
        self.n += 1
        if self.n > 20:
            pushed.set()

writers = []
for name in ("a", "b"):
    m = FilmWriter.CMovieMaker()
    m.setCore(Core(m))
    m.initWithURL(os.path.join(folder, name + ".mp4"))
    m.addVideoInput({"fps": 30.0})
    m.startWriting()
    writers.append(m)
pushed.wait(30)
threading.Thread(target=writers[1].markAsFinished, daemon=True).start()
"""

ENDINGS = {
    "return": ("", 0),
    "raise": ("raise RuntimeError('boom')", 1),
    "exit": ("sys.exit(3)", 3),
    "interrupt": ("os.kill(os.getpid(), signal.SIGINT)\nimport time\ntime.sleep(30)", -signal.SIGINT),
}


def leftovers(folder):
    # b.mp4 may be complete when its export ended before the script; never anything else.
    return sorted(set(os.listdir(folder)) - {"b.mp4"})


@pytest.mark.parametrize("ending", sorted(ENDINGS))
def test_through_the_interpreter(tmp_path, ending):
    code, status = ENDINGS[ending]
    movies = tmp_path / "movies"
    movies.mkdir()
    result = subprocess.run([sys.executable, "-c", SCRIPT + code], capture_output=True, text=True, timeout=120,
                            env={**os.environ, "MOVIES": str(movies)})
    assert result.returncode == status, result.stderr[-3000:]
    assert "Fatal Python error" not in result.stderr and "terminate called" not in result.stderr
    assert leftovers(movies) == []


@pytest.mark.parametrize("ending", sorted(ENDINGS))
def test_through_the_launcher(tmp_path, ending):
    root = tmp_path / "Bundle"
    for folder in ("bin", "Frameworks/Vellum", "Resources/Presentation"):
        (root / folder).mkdir(parents=True)
    shutil.copy2(APP / "bin/launcher", root / "bin/launcher")
    shutil.copy2(APP / "Frameworks/Vellum/scripthost.so", root / "Frameworks/Vellum/scripthost.so")
    (root / "Resources/Python").symlink_to(APP / "Resources/Python")
    code, _ = ENDINGS[ending]
    (root / "Resources/Presentation/version.vl").write_text(SCRIPT + code + "\n")
    movies = tmp_path / "movies"
    movies.mkdir()
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run([str(root / "bin/launcher")], cwd=tmp_path, capture_output=True, text=True,
                            timeout=120, env={**env, "MOVIES": str(movies)})
    # The host finishes every run as a complete one, however the script ended.
    assert result.returncode == 0, result.stderr[-3000:]
    assert "Fatal Python error" not in result.stderr and "terminate called" not in result.stderr
    assert leftovers(movies) == []


# Daemon threads make, export and delete writers without pause while the
# script's main thread ends under them.
CHURN = """
import os, threading, time
import FilmWriter, ImageKit
folder = os.environ["MOVIES"]
pixels = bytes(range(256)) * (32 * 24 * 4 // 256)
data = ImageKit.FrameData(pixels)

class Core:
    def __init__(self):
        self.maker, self.n = None, 0
    def onRequestMediaDataWhenReadyOnQueue(self, context):
        m = self.maker
        if m is not None and self.n < 5:
            m.appendVideoSample(0, 32, 24, 8, 32, 128, data.pointer(), len(pixels), self.n / 30)
            self.n += 1

def churn(k):
    for n in range(10 ** 9):
        m, core = FilmWriter.CMovieMaker(), Core()
        core.maker = m
        m.setCore(core)
        m.initWithURL(os.path.join(folder, f"w{k}-{n}.mp4"))
        m.addVideoInput({"fps": 30.0})
        m.startWriting()
        while core.n < 2:
            time.sleep(0)
        if n % 3 == 0:
            m.markAsFinished()
        core.maker = None
        del m

for k in range(4):
    threading.Thread(target=churn, args=(k,), daemon=True).start()
time.sleep(0.3)
"""


def test_writers_made_and_deleted_on_daemon_threads_while_the_script_ends(tmp_path):
    # The ending races the daemon threads: each round ends them elsewhere.
    for round in range(12):
        movies = tmp_path / f"round{round}"
        movies.mkdir()
        result = subprocess.run([sys.executable, "-c", CHURN], capture_output=True, text=True, timeout=120,
                                env={**os.environ, "MOVIES": str(movies)})
        assert result.returncode == 0, (round, result.returncode, result.stderr[-3000:])
        # Exports that ended before the script did are whole movies; nothing else stays.
        assert [name for name in os.listdir(movies) if not name.endswith(".mp4")] == [], round


def test_after_the_exit_hook_a_writer_answers_but_makes_nothing(tmp_path):
    # Registered before the module's own hook, so run after it.
    result = subprocess.run([sys.executable, "-c", """
import atexit, os, sys
def late():
    m = FilmWriter.CMovieMaker()
    m.setCore(Core())
    print(m.initWithURL(os.path.join(sys.argv[1], "late.mp4")), m.startWriting(), sorted(os.listdir(sys.argv[1])))
    m.markAsFinished()
    del m
    print(Core.asked, sorted(os.listdir(sys.argv[1])))
atexit.register(late)
import FilmWriter
class Core:
    asked = 0
    def onRequestMediaDataWhenReadyOnQueue(self, context):
        Core.asked += 1
""", str(tmp_path)], capture_output=True, text=True, timeout=120)
    assert (result.returncode, result.stdout) == (0, "True True []\n0 []\n"), result.stderr[-3000:]
