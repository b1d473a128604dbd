#!/usr/bin/env python3
"""The movie export of _FilmWriter against the ffmpeg command line, in the
same run: 300 and 3000 frames of 1280x720 at 30 fps and a 10 s clip; 3000
frames arriving in reverse and in shuffled order against the same in order; a 600 s movie
whose audio is filled from a 0.1 s clip, and from a 1 s clip (which repeats
exactly on the encoder's frame grid); then 1500 frames pushed from the
script's own thread, in order, reversed, shuffled and late.

    /usr/bin/python3 bench/filmwriter/movie_bench.py [--out-of-order] [build-folder]

--out-of-order runs only the rows of frames pushed from the script's thread
(the 1500-frame rows and their peak memory); the whole run takes over ten
minutes.

Ours: a Python core object pushes the frames from the writing task's thread
(appendVideoSample), then markAsFinished fills the audio and exports with the
default profile. The peer: ffmpeg reads the same raw frames from a pipe
(rawvideo, rows flipped with vflip as ours are) and the same clip, with the
same encoders and options (MPEG-4 part 2 at quantiser 2, AAC at 192 kb/s,
BT.709 at video range, threads auto). Each side runs three times, taking
turns; the best wall time of each counts (QVX_BENCH_REPEATS sets how many
runs, 3 unless set). Frames out of order: the same frames pushed last first,
or shuffled (a fixed seed), against the in-order export of the same frames:
the time, the movie's size, and the temporary disk the writer holds at its
peak beyond the working movie (its files in the movie's folder, named or
not, the export itself apart) against the finished movie. Peak memory (the
process's resident high-water mark, VmHWM) is measured for ours in a
process of its own at 300 and at 3000 frames, in order, reversed and
shuffled, cycling 4 distinct frames there so that the frames held by the
script weigh little beside the writer.

Frames from the script's thread: a plain loop calls appendVideoSample for
each of 1500 frames of 1280x720 (the same frames and clip), with no writing
task, then markAsFinished; the in-order export against the peer, then the
same frames pushed reversed, shuffled, and late (every 50th frame pushed
right after the frame 10 after it) against it, as above. The limit row is
the peer compressing the same 1500 frames once, video alone (the clip is
still read, so that ffmpeg reads the pipe on a thread of its own as with the
audio): what compressing once costs with the export's encoder and options on
every processor. Peak memory: 600 frames of 1920x1080 pushed shuffled against
in order, each in a process of its own.
"""
import math
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = sys.argv[1:]
MODE = ARGS.pop(0) if ARGS and ARGS[0] in ("--memory", "--out-of-order") else None
BUILD = ARGS.pop(0) if ARGS else os.path.join(HERE, "..", "..", "build")
sys.path.insert(0, os.path.join(BUILD, "app", "Resources", "Python"))

import FilmWriter  # noqa: E402
import ImageKit  # noqa: E402

W, H, FPS = 1280, 720, 30
DISTINCT = 30  # frames cycled through, built before timing
REPEATS = int(os.environ.get("QVX_BENCH_REPEATS", "3"))


def build_frames(distinct=DISTINCT, width=W, height=H):
    """RGBX frames, bottom row first: diagonal bands and gradients that move
    from frame to frame, made by slicing one long pattern row."""
    frames = []
    span = width + 2048
    for i in range(distinct):
        pattern = bytearray(span * 4)
        for x in range(span):
            pattern[4 * x] = int(128 + 100 * math.sin((x + 7 * i) / 37.0)) & 255
            pattern[4 * x + 1] = (x // 5 + 3 * i) & 255
            pattern[4 * x + 2] = int(128 + 90 * math.cos((x - 5 * i) / 23.0)) & 255
        pattern = bytes(pattern)
        rows = [pattern[4 * ((y * 3 + i * 11) % 2048):][:4 * width] for y in range(height)]
        frames.append(b"".join(rows))
    return frames


def write_clip(path, seconds=10.0, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        one = bytearray()
        for n in range(rate):  # one second, repeated
            v = int(9000 * math.sin(2 * math.pi * 440 * n / rate) + 5000 * math.sin(2 * math.pi * 1250 * n / rate))
            one += v.to_bytes(2, "little", signed=True) * 2
        w.writeframes(bytes(one) * int(seconds))


def push_order(count, order):
    """The frame numbers in the order they are pushed; "late": every 50th
    frame pushed right after the frame 10 after it."""
    numbers = list(range(count))
    if order == "reversed":
        numbers.reverse()
    elif order == "shuffled":
        random.Random(19).shuffle(numbers)
    elif order == "late":
        late = {n + 10: n for n in range(0, count - 10, 50)}
        numbers = []
        for n in range(count):
            if n + 10 not in late:
                numbers.append(n)
            if n in late:
                numbers.append(late[n])
    return numbers


class Core:
    def __init__(self, maker, frames, count, order="in order", width=W, height=H):
        self.maker, self.frames, self.count = maker, frames, count
        self.width, self.height = width, height
        self.numbers = push_order(count, order)
        self.index = 0
        self.done = threading.Event()

    def push_next(self):
        """Pushes the next frame; False when all are pushed."""
        if self.index >= self.count:
            return False
        n = self.numbers[self.index]
        data = self.frames[n % len(self.frames)]
        self.maker.appendVideoSample(0, self.width, self.height, 8, 32, self.width * 4, data.pointer(),
                                     self.width * self.height * 4, n / FPS)
        self.index += 1
        return True

    def onRequestMediaDataWhenReadyOnQueue(self, context):
        if not self.push_next() and not self.done.is_set():
            self.maker.markAsFinished()
            self.done.set()


def run_ours(frame_data, count, clip, target, order="in order", width=W, height=H, from_script=False):
    """One export; the frames pushed from the writing task's thread, or with
    `from_script` by a plain loop on this thread with no writing task."""
    start = time.perf_counter()
    maker = FilmWriter.CMovieMaker()
    core = Core(maker, frame_data, count, order, width, height)
    if not from_script:
        maker.setCore(core)
    maker.initWithURL(target)
    maker.addVideoInput({"width": width, "height": height, "fps": float(FPS)})
    maker.addAudioInput({"clips": [clip]})
    maker.setDuration(count / FPS)
    if from_script:
        while core.push_next():
            pass
        maker.markAsFinished()
    else:
        maker.startWriting()
        core.done.wait()
    maker.close()
    del maker
    return time.perf_counter() - start


def run_peer(frames, count, clip, target, video_only=False):
    """The same export by the ffmpeg command line; `video_only`: the video's
    compression alone (the clip still read, which has ffmpeg read the pipe on
    a thread of its own, as with the audio)."""
    audio = ["-map", "0:v"] if video_only else ["-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2"]
    command = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb0", "-s", f"{W}x{H}",
               "-framerate", str(FPS), "-i", "pipe:0", "-i", clip,
               "-vf", "vflip,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
               "-c:v", "mpeg4", "-flags:v", "+qscale", "-global_quality:v", "236",
               "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv",
               ] + audio + ["-t", str(count / FPS), target]
    start = time.perf_counter()
    peer = subprocess.Popen(command, stdin=subprocess.PIPE)
    for n in range(count):
        peer.stdin.write(frames[n % len(frames)])
    peer.stdin.close()
    if peer.wait() != 0:
        sys.exit("ffmpeg failed")
    return time.perf_counter() - start


class DiskWatch:
    """Samples the bytes of every file this process holds in `folder`, or
    that lies there, while a run goes on; keeps the peak beyond the working
    movie."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.peak = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)

    def sample(self):
        sizes = {}
        for entry in os.scandir(self.folder):
            if entry.is_file(follow_symlinks=False):
                stat = entry.stat(follow_symlinks=False)
                sizes[(stat.st_dev, stat.st_ino)] = (entry.name, stat.st_size)
        for fd in os.listdir("/proc/self/fd"):
            try:
                link = os.readlink(f"/proc/self/fd/{fd}")
                if link.startswith(self.folder + "/"):
                    stat = os.stat(f"/proc/self/fd/{fd}")
                    sizes.setdefault((stat.st_dev, stat.st_ino), (link, stat.st_size))
            except OSError:
                continue
        total = sum(size for name, size in sizes.values() if os.path.basename(name) != "ours.mp4")
        working = max([size for name, size in sizes.values() if os.path.basename(name) == "ours"] or [0])
        return total, working

    def watch(self):
        while not self.stop.is_set():
            total, working = self.sample()
            self.peak = max(self.peak, total - working)
            time.sleep(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def run_peer_audio(clip, seconds, target):
    command = ["ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", clip, "-t", str(seconds),
               "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", target]
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start


def run_ours_audio(clip, seconds, target):
    """One small frame and `seconds` of audio filled from the clip: the time of markAsFinished."""
    maker = FilmWriter.CMovieMaker()
    maker.initWithURL(target)
    maker.addVideoInput({"fps": float(FPS)})
    pixels = bytes(64 * 48 * 4)
    data = ImageKit.FrameData(pixels)
    maker.appendVideoSample(0, 64, 48, 8, 32, 256, data.pointer(), len(pixels), 0.0)
    maker.addAudioInput({"clips": [clip]})
    maker.setDuration(seconds)
    start = time.perf_counter()
    maker.markAsFinished()
    elapsed = time.perf_counter() - start
    maker.close()
    return elapsed


def probe_duration(path, kind):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", "stream=duration",
                          "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout
    return float(out.strip())


def probe_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=nb_frames",
                          "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout
    return int(out.strip())


def peak_resident_kib():
    # ru_maxrss would count the parent's high-water mark inherited at fork.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def memory_child(count, order, width=W, height=H, from_script=False):
    """Runs one export of `count` frames and prints this process's peak memory (KiB)."""
    data = [ImageKit.FrameData(f) for f in build_frames(4, width, height)]
    with tempfile.TemporaryDirectory() as folder:
        clip = os.path.join(folder, "clip.wav")
        write_clip(clip)
        target = os.path.join(folder, "ours.mp4")
        run_ours(data, count, clip, target, order, width, height, from_script)
        assert probe_frames(target) == count
    print(peak_resident_kib())


def peak_memory(count, order, width=W, height=H, from_script=False):
    """memory_child's answer, from a process of its own (KiB)."""
    arguments = [str(count), order, str(width), str(height)] + (["script"] if from_script else [])
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--memory", BUILD] + arguments,
                         capture_output=True, text=True, check=True).stdout
    return int(out.split()[-1])


def compare(frames, data, count, clip, folder, from_script=False, target=0.80):
    ours_times, peer_times = [], []
    for _ in range(REPEATS):
        ours_times.append(run_ours(data, count, clip, os.path.join(folder, "ours.mp4"), from_script=from_script))
        peer_times.append(run_peer(frames, count, clip, os.path.join(folder, "peer.mp4")))
    assert probe_frames(os.path.join(folder, "ours.mp4")) == count
    assert probe_frames(os.path.join(folder, "peer.mp4")) == count
    sizes = [os.path.getsize(os.path.join(folder, n)) for n in ("ours.mp4", "peer.mp4")]
    ours, peer = min(ours_times), min(peer_times)
    print(f"{count} frames {W}x{H} at {FPS} fps and a 10 s clip, default profile, best of {REPEATS}")
    pusher = "script's thread" if from_script else "writing task"
    print(f"  _FilmWriter ({pusher} + markAsFinished): {ours:.3f} s  (runs: "
          + ", ".join(f"{t:.3f}" for t in ours_times) + f"), file {sizes[0]} bytes")
    print(f"  ffmpeg command line (rawvideo pipe):       {peer:.3f} s  (runs: "
          + ", ".join(f"{t:.3f}" for t in peer_times) + f"), file {sizes[1]} bytes")
    print(f"  ratio ours / ffmpeg: {ours / peer:.2f}" + (f"  (target at most {target:.2f})" if target else ""))
    return ours, sizes[0]


def out_of_order(data, count, clip, folder, order, in_order, in_order_size, from_script=False, target_ratio=1.50):
    # A folder of its own, so that only the writer's files are counted.
    folder = os.path.join(folder, order + (" from the script" if from_script else ""))
    os.mkdir(folder)
    target = os.path.join(folder, "ours.mp4")
    times, peaks = [], []
    for _ in range(REPEATS):
        if os.path.exists(target):
            os.remove(target)
        with DiskWatch(folder) as watch:
            times.append(run_ours(data, count, clip, target, order, from_script=from_script))
        # The export being written counts until it is linked in: it is not temporary.
        peaks.append(max(0, watch.peak - os.path.getsize(target)))
    assert probe_frames(target) == count
    best, size = min(times), os.path.getsize(target)
    late = " (every 50th frame right after the frame 10 after it)" if order == "late" else ""
    print(f"{count} frames pushed {order}{late}" + (" from the script's thread" if from_script else "")
          + f", best of {REPEATS}")
    print(f"  _FilmWriter {order}: {best:.3f} s  (runs: " + ", ".join(f"{t:.3f}" for t in times)
          + f"); in order (above): {in_order:.3f} s; ratio {best / in_order:.2f}  (target at most {target_ratio:.2f})")
    print(f"  movie: {size} bytes; in order: {in_order_size} bytes; ratio {size / in_order_size:.3f}"
          "  (target at most 1.10)")
    print(f"  temporary disk at its peak beyond the working movie, the export apart: {max(peaks) / 2**20:.1f} MiB;"
          f" the movie: {size / 2**20:.1f} MiB; ratio {max(peaks) / size:.2f}  (target at most 1.50)")


def short_clip_filling(folder, clip_samples, name, bound=False):
    clip = os.path.join(folder, "short.wav")
    write_clip_samples(clip, clip_samples)
    seconds = 600.0
    ours_times, peer_times = [], []
    for _ in range(REPEATS):
        ours_times.append(run_ours_audio(clip, seconds, os.path.join(folder, "long.mp4")))
        peer_times.append(run_peer_audio(clip, seconds, os.path.join(folder, "long-peer.m4a")))
    assert abs(probe_duration(os.path.join(folder, "long.mp4"), "a") - seconds) < 0.1
    ours, peer = min(ours_times), min(peer_times)
    print(f"a {seconds:.0f} s movie filled from a {name} clip (AAC 192 kb/s), best of {REPEATS}")
    print(f"  _FilmWriter markAsFinished: {ours:.3f} s  (runs: " + ", ".join(f"{t:.3f}" for t in ours_times)
          + ")" + ("  (target under 2 s)" if bound else ""))
    print(f"  ffmpeg command line (-stream_loop): {peer:.3f} s  (runs: "
          + ", ".join(f"{t:.3f}" for t in peer_times) + f"); ratio ours / ffmpeg {ours / peer:.2f}")
    if bound:
        processes = os.cpu_count() or 1
        best = min(parallel_peer_encoding(clip, seconds, processes, folder) for _ in range(REPEATS))
        print(f"  ffmpeg's encoder alone in {processes} processes at once, {seconds / processes:.1f} s of the"
              f" looped clip each: {best:.3f} s  (what any split of this encoding takes here);"
              f" ratio ours / that {ours / best:.2f}")


def parallel_peer_encoding(clip, seconds, processes, folder):
    """Wall time of `processes` single-threaded ffmpeg AAC encodes, each of an
    equal share of `seconds` of the looped clip, all started at once."""
    part = os.path.join(folder, "part.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", clip, "-t", str(seconds / processes),
                    "-c:a", "pcm_s16le", part], check=True)
    commands = [["ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", part, "-c:a", "aac", "-b:a", "192k",
                 "-ar", "48000", "-ac", "2", os.path.join(folder, f"part-{k}.m4a")] for k in range(processes)]
    start = time.perf_counter()
    running = [subprocess.Popen(command) for command in commands]
    for process in running:
        if process.wait() != 0:
            raise RuntimeError("ffmpeg failed")
    return time.perf_counter() - start


def write_clip_samples(path, samples, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(int(9000 * math.sin(2 * math.pi * 440 * n / rate)).to_bytes(2, "little", signed=True) * 2
                               for n in range(samples)))


def pushed_from_the_script(frames, data, clip, folder, count=1500):
    """The rows of frames pushed by a plain loop on the script's thread."""
    in_order, in_order_size = compare(frames, data, count, clip, folder, from_script=True, target=None)
    for order, target_ratio in (("reversed", 1.60), ("shuffled", 1.60), ("late", 1.20)):
        out_of_order(data, count, clip, folder, order, in_order, in_order_size, True, target_ratio)
    target = os.path.join(folder, "once.mp4")
    times = [run_peer(frames, count, clip, target, video_only=True) for _ in range(REPEATS)]
    assert probe_frames(target) == count
    print(f"limit: the ffmpeg command line compressing the same {count} frames once, video alone (the export's"
          f" encoder and options, threads auto), best of {REPEATS}: {min(times):.3f} s  (runs: "
          + ", ".join(f"{t:.3f}" for t in times) + f"); ratio ours in order / that {in_order / min(times):.2f}")


def main(only_from_script=False):
    frames = build_frames()
    data = [ImageKit.FrameData(f) for f in frames]
    with tempfile.TemporaryDirectory() as folder:
        clip = os.path.join(folder, "clip.wav")
        write_clip(clip)
        if not only_from_script:
            compare(frames, data, 300, clip, folder)
            in_order, in_order_size = compare(frames, data, 3000, clip, folder)
            for order in ("reversed", "shuffled"):
                out_of_order(data, 3000, clip, folder, order, in_order, in_order_size)
            short_clip_filling(folder, 4800, "0.1 s", bound=True)
            short_clip_filling(folder, 48000, "1 s")
        pushed_from_the_script(frames, data, clip, folder)

    if not only_from_script:
        for order in ("in order", "reversed", "shuffled"):
            peaks = {n: peak_memory(n, order) for n in (300, 3000)}
            print(f"  peak memory of ours, {order}: {peaks[300] / 1024:.1f} MiB at 300 frames,"
                  f" {peaks[3000] / 1024:.1f} MiB at 3000 frames; ratio {peaks[3000] / peaks[300]:.3f}"
                  "  (target at most 1.10)")
    peaks = {order: peak_memory(600, order, 1920, 1080, from_script=True) for order in ("in order", "shuffled")}
    in_order, shuffled = peaks["in order"], peaks["shuffled"]
    print(f"  peak memory of ours, 600 frames 1920x1080 pushed from the script's thread: {in_order / 1024:.1f} MiB"
          f" in order, {shuffled / 1024:.1f} MiB shuffled; ratio {shuffled / in_order:.3f}  (target at most 1.50)")


if __name__ == "__main__":
    if MODE == "--memory":
        # COUNT [ORDER [WIDTH HEIGHT [script]]]
        memory_child(int(ARGS[0]), ARGS[1] if len(ARGS) > 1 else "in order",
                     int(ARGS[2]) if len(ARGS) > 3 else W, int(ARGS[3]) if len(ARGS) > 3 else H,
                     len(ARGS) > 4 and ARGS[4] == "script")
    else:
        main(only_from_script=MODE == "--out-of-order")
