"""Processor time of playing a 30-second file to its end: the audio player
(_SoundDeck, in a Python process of its own) against ffplay -nodisp
-autoexit, both on the same SDL output, run side by side in one run.

    python3 playback_cpu.py [--driver dummy] [--seconds 30]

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


if __name__ == "__main__":
    main()
