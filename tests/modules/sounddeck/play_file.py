"""Plays one file to its end with the volume and start position given, and
prints the events it saw; run by the tests in a process of its own, whose
SDL settings the test chooses."""
import sys
import threading

import SoundDeck


def main(path, volume, start):
    events = []
    done = threading.Event()

    def on_event(*args):
        events.append(args)
        if args[0] == "Complete":
            done.set()

    box = SoundDeck.AudioBox()
    box.SetCallback(on_event)
    if not box.Open(path):
        print("open failed")
        return 1
    box.SetVolume(volume)
    box.SetPos(start)
    box.Play()
    finished = done.wait(20)
    print(repr(events))
    del box
    return 0 if finished else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]), float(sys.argv[3])))
