"""Processor time of playing a 30-second file to its end: the audio player
(_SoundDeck, in a Python process of its own) against ffplay -nodisp
-autoexit, both on the same SDL output, run side by side in one run. Then
64 players at once: 64 AudioBox objects in one process against 64 ffplay
processes, each playing the file to its end. With --host-bench, the host
rows last: what a player costs the host process it runs in (host_bench).

    python3 playback_cpu.py [--driver dummy] [--seconds 30] [--players 64] [--host-bench PATH]

Needs the built modules on PYTHONPATH (the bench_sounddeck target sets it)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

PLAYER = r"""
import sys, threading
import SoundDeck
done = threading.Event()
box = SoundDeck.AudioBox()
box.SetCallback(lambda name, *rest: name == "Complete" and done.set())
assert box.Open(sys.argv[1])
box.Play()
assert done.wait(600)
"""

MANY = r"""
import sys, threading
import SoundDeck
count = int(sys.argv[2])
left = threading.Semaphore(0)
boxes = []
for _ in range(count):
    box = SoundDeck.AudioBox()
    box.SetCallback(lambda name, *rest: name == "Complete" and left.release())
    assert box.Open(sys.argv[1])
    boxes.append(box)
for box in boxes:
    box.Play()
for _ in range(count):
    assert left.acquire(timeout=600)
"""

IMPORT_ONLY = "import SoundDeck\n"


def make_file(folder, seconds, codec):
    path = os.path.join(folder, f"music.{'m4a' if codec == 'aac' else 'wav'}")
    source = f"sine=frequency=440:sample_rate=44100:duration={seconds}"
    command = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2"]
    command += ["-c:a", "aac", "-b:a", "160k"] if codec == "aac" else ["-c:a", "pcm_s16le"]
    subprocess.run(command + [path], check=True)
    return path


def start(command, env):
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cpu_seconds(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{process.args[0]} failed with {process.returncode}")
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", default="dummy", help="SDL audio driver for both players")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--players", type=int, default=64)
    parser.add_argument("--host-bench", help="the built host_bench program")
    args = parser.parse_args()
    env = dict(os.environ, SDL_AUDIODRIVER=args.driver)
    with tempfile.TemporaryDirectory() as folder:
        print(f"SDL output: {args.driver}; file length {args.seconds} s; both players run side by side")
        for codec in ("aac", "pcm"):
            path = make_file(folder, args.seconds, codec)
            began = time.monotonic()
            ours = start([sys.executable, "-c", PLAYER, path], env)
            peer = start(["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", path], env)
            ours_cpu, peer_cpu = cpu_seconds(ours), cpu_seconds(peer)
            wall = time.monotonic() - began
            base = start([sys.executable, "-c", IMPORT_ONLY], env)
            base_cpu = cpu_seconds(base)
            print(f"{codec:>4}: _SoundDeck {ours_cpu:.3f} s CPU (of which {base_cpu:.3f} s starting "
                  f"Python and importing), ffplay {peer_cpu:.3f} s CPU, wall {wall:.1f} s; "
                  f"ratio {ours_cpu / peer_cpu:.2f}x (playback alone {(ours_cpu - base_cpu) / peer_cpu:.2f}x)")
        path = make_file(folder, args.seconds, "aac")
        began = time.monotonic()
        ours = start([sys.executable, "-c", MANY, path, str(args.players)], env)
        peers = [start(["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", path], env)
                 for _ in range(args.players)]
        ours_cpu = cpu_seconds(ours)
        peer_cpu = sum(cpu_seconds(peer) for peer in peers)
        wall = time.monotonic() - began
        print(f" aac x{args.players} at once: _SoundDeck {ours_cpu:.3f} s CPU in one process, "
              f"{args.players} ffplay {peer_cpu:.3f} s CPU, wall {wall:.1f} s; ratio {ours_cpu / peer_cpu:.2f}x")
        if args.host_bench:
            sys.stdout.flush()
            subprocess.run([args.host_bench, path], env=env, check=True)


if __name__ == "__main__":
    main()
