"""Scripts that use one player from several threads, replace or delete it from
its own callbacks, or end while it plays. Each runs in a process of its own,
so that a crash or a deadlock fails the test instead of ending the run."""
import pytest

from sounds import run_script, write_wav

DELETE_IN_RATE_CHANGE = r"""
import sys, threading, SoundDeck
done = threading.Event()
seen = []
holder = {"box": SoundDeck.AudioBox()}

def on_event(name, *rest):
    seen.append((name,) + rest)
    # The stop of the first restart.
    if name == "Rate Change" and rest == (0.0,):
        if holder.pop("box", None) is not None:
            done.set()

box = holder["box"]
box.SetLoop(True)
box.SetCallback(on_event)
assert box.Open(sys.argv[1])
box.Play()
del box
assert done.wait(20), seen
threading.Event().wait(0.5)
print(seen)
"""

OPEN_IN_RATE_CHANGE = r"""
import sys, threading, time, SoundDeck
done = threading.Event()
seen = []
box = SoundDeck.AudioBox()

def on_event(name, *rest):
    seen.append((name,) + rest)
    if name == "Rate Change" and rest == (0.0,) and not done.is_set():
        box.Open(sys.argv[2])
        done.set()

box.SetLoop(True)
box.SetCallback(on_event)
assert box.Open(sys.argv[1])
box.Play()
assert done.wait(20), seen
time.sleep(0.5)
print(box.GetRepeatCount(), box.GetPos(), seen[-1])
"""


@pytest.mark.parametrize("rounds", range(3))
def test_a_looping_player_deleted_in_its_callback(short_tone, rounds):
    result = run_script(DELETE_IN_RATE_CHANGE, short_tone, SDL_AUDIODRIVER="dummy")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "ERROR: AddressSanitizer" not in result.stderr
    # The restart's handler had returned before the stop was told; nothing
    # comes after the callback that deleted the player.
    events = eval(result.stdout)
    assert events == [("OpenOK",), ("Rate Change", 1.0), ("Repeat",), ("Rate Change", 0.0)]


def test_open_in_a_rate_change_callback_waits_for_play(tmp_path, short_tone):
    other = tmp_path / "other.wav"
    write_wav(other, 2.0)
    result = run_script(OPEN_IN_RATE_CHANGE, short_tone, other, SDL_AUDIODRIVER="dummy")
    assert result.returncode == 0, result.stdout + result.stderr
    count, position, last = result.stdout.split(" ", 2)
    # The new file sits at its start with a count of 0, and did not play.
    assert (int(count), float(position)) == (0, 0.0)
    assert last.strip() == "('OpenOK',)"


MANY_THREADS_OPEN = r"""
import sys, threading, SoundDeck
box = SoundDeck.AudioBox()
failures = []
path = sys.argv[1]

def on_event(name, *rest):
    # A callback that opens again while the other threads open.
    if name == "Rate Change" and rest == (1.0,):
        if not box.Open(path):
            failures.append("callback")

box.SetCallback(on_event)

def loop(tag):
    for _ in range(25):
        if not box.Open(path):
            failures.append(tag)
        box.Play()

threads = [threading.Thread(target=loop, args=(n,)) for n in range(3)]
for t in threads:
    t.start()
loop("main")
for t in threads:
    t.join()
box.SetCallback(None)
del box
print("failures", failures)
"""


@pytest.mark.parametrize("rounds", range(3))
def test_several_threads_open_one_player(short_tone, rounds):
    result = run_script(MANY_THREADS_OPEN, short_tone, SDL_AUDIODRIVER="dummy", timeout=40)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip() == "failures []"
    assert "initWithURL fail" not in result.stderr


END_WHILE_PLAYING = r"""
import sys, threading, SoundDeck
boxes = []
for n in range(16):
    box = SoundDeck.AudioBox()
    box.SetLoop(True)
    # Every event takes the interpreter lock on the player's thread.
    box.SetCallback(lambda *event: None)
    assert box.Open(sys.argv[1])
    box.Play()
    boxes.append(box)
threading.Event().wait(0.3)
how = sys.argv[2]
if how == "raise":
    raise RuntimeError("the script fails")
if how == "exit":
    sys.exit(3)
"""


@pytest.mark.parametrize("how,status", [("return", 0), ("raise", 1), ("exit", 3)])
def test_a_script_ends_while_players_play(tmp_path, how, status):
    blip = tmp_path / "blip.wav"
    write_wav(blip, 0.05)
    for _ in range(5):
        result = run_script(END_WHILE_PLAYING, blip, how, SDL_AUDIODRIVER="dummy")
        assert result.returncode == status, result.stderr
        assert "Fatal Python error" not in result.stderr
        assert "terminate called" not in result.stderr
