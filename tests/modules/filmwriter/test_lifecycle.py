"""Target and working movie, video and audio descriptions, the writing task."""
import gc
import os
import sys
import threading
import time

import pytest

import FilmWriter
import ImageKit
from conftest import FrameFeeder, frame_pixels, make_movie, probe, run_script, streams, wait_for, write_tone

WORKING_MOVIE_HEADER = b"\x89QVXMOVIE\r\n\x1a\n"


def is_working_movie(path):
    with open(path, "rb") as f:
        return f.read(len(WORKING_MOVIE_HEADER)) == WORKING_MOVIE_HEADER


def one_frame(maker, seconds=0.0):
    pixels = frame_pixels(16, 16)
    data = ImageKit.FrameData(pixels)
    return maker.appendVideoSample(0, 16, 16, 8, 32, 64, data.pointer(), len(pixels), seconds)


def test_working_movie_is_created_beside_the_target_and_deleted_by_close(maker, tmp_path):
    assert maker.initWithURL(str(tmp_path / "out.mp4")) is True
    assert is_working_movie(tmp_path / "out")
    maker.close()
    assert os.listdir(tmp_path) == []


def test_frames_go_to_the_working_movie_as_they_arrive(maker, tmp_path):
    maker.initWithURL(str(tmp_path / "out.mp4"))
    maker.addVideoInput({"fps": 30.0})
    sizes = []
    for i in range(40):
        assert one_frame(maker, i / 30)
        sizes.append(os.path.getsize(tmp_path / "out"))
    # Written out as they come: the file grows with every frame.
    assert all(later > earlier for earlier, later in zip(sizes, sizes[1:]))


def test_init_with_none_keeps_the_current_target(maker, tmp_path):
    maker.initWithURL(str(tmp_path / "out.mp4"))
    assert maker.initWithURL(None) is False
    assert is_working_movie(tmp_path / "out")


def test_a_path_that_is_no_text_names_no_target(maker, tmp_path):
    maker.initWithURL(str(tmp_path / "out.mp4"))
    assert maker.initWithURL(str(tmp_path / "bad\ud800.mp4")) is False
    assert os.listdir(tmp_path) == ["out"]


def test_a_float_that_changes_its_dictionary(maker):
    settings = {}

    class Rate:
        def __float__(self):
            settings.clear()
            return 30.0

    settings["fps"] = Rate()
    maker.addVideoInput(settings)
    assert one_frame(maker) is True


def test_new_target_closes_the_previous_one(maker, tmp_path):
    maker.initWithURL(str(tmp_path / "a.mp4"))
    maker.initWithURL(str(tmp_path / "b.mp4"))
    assert sorted(os.listdir(tmp_path)) == ["b"]


def test_a_working_movie_left_behind_is_replaced(tmp_path):
    stale = FilmWriter.CMovieMaker()
    stale.initWithURL(str(tmp_path / "out.mp4"))
    stale.addVideoInput({"fps": 30.0})
    one_frame(stale)
    os.link(tmp_path / "out", tmp_path / "kept")  # survives the stale object's close
    stale.close()
    os.rename(tmp_path / "kept", tmp_path / "out")
    old_size = os.path.getsize(tmp_path / "out")
    m = FilmWriter.CMovieMaker()
    assert m.initWithURL(str(tmp_path / "out.mp4"))
    assert sorted(os.listdir(tmp_path)) == ["out"]
    assert os.path.getsize(tmp_path / "out") < old_size


def test_a_users_file_at_the_working_movie_path_is_left_alone(maker, tmp_path):
    (tmp_path / "report").write_bytes(b"the user's own notes")
    maker.initWithURL(str(tmp_path / "report.mp4"))
    assert (tmp_path / "report").read_bytes() == b"the user's own notes"
    assert is_working_movie(tmp_path / "report.working")
    maker.close()
    assert sorted(os.listdir(tmp_path)) == ["report"]
    assert (tmp_path / "report").read_bytes() == b"the user's own notes"


def test_a_folder_at_the_working_movie_path_is_left_alone_and_the_export_works(maker, tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "inside").write_text("x")
    make_movie(maker, tmp_path / "out.mp4", [(frame_pixels(16, 16), 0.0)], 16, 16)
    assert streams(probe(tmp_path / "out.mp4"), "video")
    maker.close()
    assert (tmp_path / "out" / "inside").read_text() == "x"
    assert sorted(os.listdir(tmp_path)) == ["out", "out.mp4"]


def test_a_target_without_extension_survives_close(maker, tmp_path):
    target = tmp_path / "movie"
    make_movie(maker, target, [(frame_pixels(16, 16), 0.0)], 16, 16)
    maker.close()
    assert sorted(os.listdir(tmp_path)) == ["movie"]
    assert streams(probe(target), "video")


def test_a_folder_that_does_not_exist_still_answers_true(maker, tmp_path):
    target = tmp_path / "missing" / "out.mp4"
    assert maker.initWithURL(str(target)) is True
    maker.addVideoInput({"fps": 30.0})
    assert one_frame(maker) is True  # sent to no movie
    maker.markAsFinished()
    assert not target.parent.exists()


def test_close_on_a_new_object_and_twice_is_harmless(maker, tmp_path):
    (tmp_path / "x").write_text("x")
    maker.close()
    maker.close()
    assert os.listdir(tmp_path) == ["x"]


def test_destructor_deletes_the_working_movie(tmp_path):
    m = FilmWriter.CMovieMaker()
    m.initWithURL(str(tmp_path / "out.mp4"))
    del m
    gc.collect()
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("settings, expected_size", [
    ({"fps": 25.0}, (16, 16)),                                   # only fps: the frame's own size
    ({"fps": 25.0, "width": 32, "height": 8}, (32, 8)),          # the movie's size
    ({"fps": 25.0, "width": 32.0, "height": 8}, (16, 16)),       # a float width counts as missing
    ({"fps": 25.0, "width": 2 ** 70, "height": 8}, (16, 16)),    # beyond 64 bits: missing
    ({"fps": 25.0, "width": True, "height": 8}, (1, 8)),         # a bool is an int
])
def test_video_size_from_the_settings(maker, tmp_path, settings, expected_size):
    feeder = FrameFeeder(maker, [(frame_pixels(16, 16), 0.0)], 16, 16)
    maker.setCore(feeder)
    maker.initWithURL(str(tmp_path / "out.mp4"))
    maker.addVideoInput(settings)
    maker.startWriting()
    assert feeder.done.wait(30)
    video = streams(probe(tmp_path / "out.mp4"), "video")[0]
    assert (video["width"], video["height"]) == expected_size


@pytest.mark.parametrize("fps", ["fast", None, [30], 2 ** 2000])
def test_an_fps_that_is_no_number_counts_as_missing(maker, fps):
    assert maker.addVideoInput({"fps": fps}) == 0
    assert sys.exc_info() == (None, None, None)
    assert one_frame(maker) is False  # fps 0: refused


def test_a_later_description_resets_missing_entries(maker):
    maker.addVideoInput({"fps": 30.0, "width": 8, "height": 8})
    assert one_frame(maker) is True
    maker.addVideoInput({})
    assert one_frame(maker) is False


def test_a_settings_argument_that_is_no_dictionary(maker):
    assert maker.addVideoInput(["fps", 30]) == 0
    assert maker.addAudioInput(None) == 0
    assert one_frame(maker) is False


def clip_names(path):
    return [s for s in streams(probe(path), "audio")]


def test_clips_accumulate_and_odd_items_become_empty_paths(maker, tmp_path):
    a = write_tone(tmp_path / "a.wav", 0.5, 440)
    b = write_tone(tmp_path / "b.wav", 0.5, 660)
    maker.addAudioInput({"clips": [a, b]})
    maker.addAudioInput({"clips": [a, 42, b]})
    # a, b, a, then the empty path of 42 ends the filling: 1.5 s of audio.
    make_movie(maker, tmp_path / "out.mp4", [(frame_pixels(16, 16), 0.0)], 16, 16, duration=5.0)
    audio = streams(probe(tmp_path / "out.mp4"), "audio")[0]
    assert float(audio["duration"]) == pytest.approx(1.5, abs=0.03)


@pytest.mark.parametrize("clips", ["a.wav", ("a.wav",), {"a.wav": 1}])
def test_clips_that_are_no_list_count_as_missing(maker, tmp_path, clips):
    write_tone(tmp_path / "a.wav", 0.5, 440)
    assert maker.addAudioInput({"clips": clips}) == 0
    make_movie(maker, tmp_path / "out.mp4", [(frame_pixels(16, 16), 0.0)], 16, 16, duration=5.0)
    assert streams(probe(tmp_path / "out.mp4"), "audio") == []


class CountingCore:
    def __init__(self):
        self.calls = 0
        self.threads = set()
        self.arguments = set()

    def onRequestMediaDataWhenReadyOnQueue(self, context):
        self.calls += 1
        self.arguments.add(context)
        self.threads.add(threading.get_ident())


def test_a_request_before_start_calls_the_core_once(maker):
    core = CountingCore()
    maker.setCore(core)
    maker.onRequestMediaDataWhenReadyOnQueue(None)
    assert core.calls == 1


class HeldCore(CountingCore):
    """Holds its `hold_at`-th request until released: the stop lands while
    that request is in flight."""

    def __init__(self, hold_at):
        super().__init__()
        self.hold_at = hold_at
        self.held = threading.Event()
        self.release = threading.Event()
        self.returned = threading.Event()

    def onRequestMediaDataWhenReadyOnQueue(self, context):
        super().onRequestMediaDataWhenReadyOnQueue(context)
        if self.calls == self.hold_at:
            self.held.set()
            self.release.wait(30)
            self.returned.set()


@pytest.mark.parametrize("ending, answer", [("finishWriting", True), ("markAsFinished", None)])
def test_the_task_asks_on_a_thread_of_its_own_until_stopped(ending, answer):
    core = HeldCore(hold_at=20)
    m = FilmWriter.CMovieMaker()
    m.setCore(core)
    assert m.startWriting() is True
    assert core.held.wait(30)
    assert getattr(m, ending)() is answer
    core.release.set()
    # Back from the request in flight, the task is ahead of this thread (the
    # yield lets it run on): were it not stopped, it would ask again now.
    assert core.returned.wait(30)
    os.sched_yield()
    del m  # waits for the task to end
    gc.collect()
    assert core.calls == 20
    assert core.arguments == {0}
    assert threading.get_ident() not in core.threads


def test_two_tasks_run_side_by_side_and_one_flag_ends_both(maker):
    entered = threading.Barrier(2, timeout=10)

    class MeetingCore:
        def __init__(self):
            self.threads = set()
            self.met = False

        def onRequestMediaDataWhenReadyOnQueue(self, context):
            self.threads.add(threading.get_ident())
            if not self.met and len(self.threads) == 1:
                # Only a second task, running at the same time, lets this return.
                entered.wait()
                self.met = True
            elif not self.met:
                entered.wait()

    core = MeetingCore()
    maker.setCore(core)
    maker.startWriting()
    maker.startWriting()
    wait_for(lambda: core.met)
    assert len(core.threads) == 2
    maker.finishWriting()


def test_a_failing_core_is_asked_again_and_leaves_no_error(maker):
    class FailingCore:
        calls = 0

        def onRequestMediaDataWhenReadyOnQueue(self, context):
            FailingCore.calls += 1
            raise RuntimeError("no frames today")

    maker.setCore(FailingCore())
    maker.onRequestMediaDataWhenReadyOnQueue(None)  # returns normally, nothing pending
    maker.startWriting()
    wait_for(lambda: FailingCore.calls >= 10)
    maker.setCore(None)
    maker.setCore(CountingCore())
    maker.finishWriting()


def test_set_core_keeps_one_reference(maker):
    core = CountingCore()
    before = sys.getrefcount(core)
    maker.setCore(core)
    assert sys.getrefcount(core) == before + 1
    maker.setCore(core)
    assert sys.getrefcount(core) == before + 1
    maker.setCore(None)
    assert sys.getrefcount(core) == before


def test_destruction_while_a_task_runs_waits_for_it(tmp_path):
    inside = threading.Event()

    class SlowCore:
        begun_requests = 0
        finished_requests = 0

        def onRequestMediaDataWhenReadyOnQueue(self, context):
            SlowCore.begun_requests += 1
            inside.set()
            time.sleep(0.05)  # gives the lock up: the destructor's thread runs meanwhile
            SlowCore.finished_requests += 1

    m = FilmWriter.CMovieMaker()
    m.setCore(SlowCore())
    m.startWriting()
    m.startWriting()
    assert inside.wait(10)
    del m
    gc.collect()
    # No request is left in flight.
    assert SlowCore.finished_requests == SlowCore.begun_requests


def test_a_request_may_destroy_its_own_writer(tmp_path):
    done = threading.Event()

    class Holder:
        def __init__(self):
            self.maker = FilmWriter.CMovieMaker()
            self.maker.setCore(self)
            self.maker.initWithURL(str(tmp_path / "out.mp4"))

        def onRequestMediaDataWhenReadyOnQueue(self, context):
            if self.maker is not None:
                self.maker.setCore(None)
                self.maker = None  # the last reference: destroyed on the task's own thread
                done.set()

    holder = Holder()
    holder.maker.startWriting()
    assert done.wait(10)  # set once the destructor has returned
    assert os.listdir(tmp_path) == []


def test_the_empty_path_is_no_movie(maker, tmp_path, monkeypatch):
    maker.initWithURL(str(tmp_path / "a.mp4"))
    monkeypatch.chdir(tmp_path)
    assert maker.initWithURL("") is False
    assert sorted(os.listdir(tmp_path)) == ["a"]  # the current target stays, nothing new is made
    assert is_working_movie(tmp_path / "a")


@pytest.mark.parametrize("ending", ["markAsFinished", "finishWriting", "close"])
def test_ending_while_the_task_pushes_a_frame(tmp_path, ending):
    # The writing task pushes frames as fast as it can while the script's
    # thread ends the movie; each round must leave a sound object behind.
    result = run_script(f"""
import os, threading, time
import FilmWriter, ImageKit
pixels = bytes(range(256)) * (64 * 48 * 4 // 256)
data = ImageKit.FrameData(pixels)
for round in range(40):
    m = FilmWriter.CMovieMaker()
    pushed = threading.Event()
    class Core:
        n = 0
        def onRequestMediaDataWhenReadyOnQueue(self, context):
            m.appendVideoSample(0, 64, 48, 8, 32, 256, data.pointer(), len(pixels), Core.n / 30)
            Core.n += 1
            if Core.n > 3:
                pushed.set()
    m.setCore(Core())
    target = os.path.join({str(tmp_path)!r}, f"out{{round}}.mp4")
    m.initWithURL(target)
    m.addVideoInput({{"fps": 30.0}})
    m.startWriting()
    assert pushed.wait(20)
    m.{ending}()
    m.finishWriting()
    m.setCore(None)
    m.close()
    del m
print("ok")
""", timeout=240)
    assert (result.returncode, result.stdout) == (0, "ok\n"), result.stderr[-3000:]
    exported = sorted(os.listdir(tmp_path))
    if ending == "markAsFinished":
        assert exported == sorted(f"out{n}.mp4" for n in range(40))
        assert all(streams(probe(tmp_path / name), "video") for name in exported[:3])
    else:
        assert exported == []


def test_every_writer_gets_requests_however_many_run(tmp_path):
    # More writers than processors, each task running for as long as its
    # movie is not finished: each must be asked beside the others.
    count = max(17, (os.cpu_count() or 1) + 2)

    class Counter:
        def __init__(self):
            self.requests = 0

        def onRequestMediaDataWhenReadyOnQueue(self, context):
            self.requests += 1
            time.sleep(0.001)

    makers, cores = [], []
    for _ in range(count):
        m, core = FilmWriter.CMovieMaker(), Counter()
        m.setCore(core)
        m.startWriting()
        makers.append(m)
        cores.append(core)
    try:
        wait_for(lambda: all(core.requests > 0 for core in cores))
    finally:
        for m in makers:
            m.finishWriting()
    del makers


def test_a_task_that_gets_no_thread_leaves_nothing_to_wait_for():
    # Threads are refused only to a uid that is not root, so the script drops
    # to one before it lowers its process limit.
    result = run_script("""
import os, resource, threading
import FilmWriter
asked = threading.Event()
class Core:
    def onRequestMediaDataWhenReadyOnQueue(self, context):
        asked.set()
if os.geteuid() == 0:
    os.setuid(65534)
soft, hard = resource.getrlimit(resource.RLIMIT_NPROC)
resource.setrlimit(resource.RLIMIT_NPROC, (0, hard))
m = FilmWriter.CMovieMaker()
m.setCore(Core())
try:
    m.startWriting()
    print("started")
except SystemError:
    print("SystemError")
resource.setrlimit(resource.RLIMIT_NPROC, (soft, hard))
del m  # no task to wait for
m = FilmWriter.CMovieMaker()
m.setCore(Core())
m.startWriting()
print(asked.wait(30))
m.finishWriting()
del m
""", timeout=90)
    assert (result.returncode, result.stdout) == (0, "SystemError\nTrue\n"), result.stderr[-3000:]


def test_a_forked_child_gets_writing_tasks_of_its_own(tmp_path):
    # The parent's export leaves an idle worker behind, which the child does not have.
    result = run_script(f"""
import os, threading
import FilmWriter
from conftest import make_movie, frame_pixels
m = FilmWriter.CMovieMaker()
make_movie(m, {str(tmp_path / "parent.mp4")!r}, [(frame_pixels(16, 16), 0.0)], 16, 16)
m.close()
pid = os.fork()
if pid == 0:
    asked = threading.Event()
    class Core:
        def onRequestMediaDataWhenReadyOnQueue(self, context):
            asked.set()
    child = FilmWriter.CMovieMaker()
    child.setCore(Core())
    child.startWriting()
    answered = asked.wait(30)
    child.finishWriting()
    del child
    os._exit(0 if answered else 1)
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status))
""", timeout=90, cwd=os.path.dirname(__file__))
    assert (result.returncode, result.stdout) == (0, "0\n"), result.stderr[-3000:]
