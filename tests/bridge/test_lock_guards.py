"""The interpreter-lock guards answer from the thread's own state and stay
safe while the interpreter ends."""
import signal
import textwrap

import pytest

from scripts import describe, run_script


def test_lock_question_after_a_subinterpreter_has_existed():
    done = run_script("""
        import _xxsubinterpreters as interpreters
        interpreters.destroy(interpreters.create())
        import BindingProbe as probe
        print(probe.UnlockOnForeignThread(), probe.NestedGuards(), flush=True)
    """)
    assert done.returncode == 0, describe(done)
    assert done.stdout == "[False, False, False] [False, True, False, True]\n"


# Native work still under way when the script ends. The interpreter's own
# teardown is held up for a while (an object of the script whose finalizer
# sleeps), so the native side asks for the lock while it finalises.
WORK = {
    "unlocked wait on a Python thread": """
        threading.Thread(target=probe.WaitUnlocked, args=(300,), daemon=True).start()
        time.sleep(0.05)
    """,
    "callbacks from a native thread": """
        def tick(*args):
            time.sleep(0.01)  # gives the lock up in the middle of the call
        ticker = probe.Ticker()
        ticker.SetCallback(tick)
        ticker.FireFromDetachedThread(b"tick", 100, 5)
        time.sleep(0.05)
    """,
    "callbacks from an unlocked scope on a Python thread": """
        def tick(*args):
            time.sleep(0.01)
        ticker = probe.Ticker()
        ticker.SetCallback(tick)
        threading.Thread(target=ticker.FireWhileUnlocked, args=(b"tick", 100, 5), daemon=True).start()
        time.sleep(0.05)
    """,
    "composite on a Python thread": """
        import ImageKit, LayerMixer
        mixer = LayerMixer.LayerMixer()
        buffer = ImageKit.ImageBuffer(2000, 2000, 8)
        def composite():
            while True:
                mixer.CompositeWithSetting(buffer, (0, 0, 2000, 2000, 0.0), 0, 1, 0xFFFFFFFF, 0.5, 1, 1, 0, 0)
        threading.Thread(target=composite, daemon=True).start()
        time.sleep(0.05)
    """,
}

ENDINGS = {
    "returns": ("pass", 0),
    "raises": ("raise RuntimeError('ends')", 1),
    "exits": ("sys.exit(3)", 3),
    "is interrupted": ("raise KeyboardInterrupt", -signal.SIGINT),
}


@pytest.mark.parametrize("ending,status", ENDINGS.values(), ids=ENDINGS.keys())
@pytest.mark.parametrize("work", WORK.values(), ids=WORK.keys())
def test_script_ends_while_native_work_runs(work, ending, status):
    body = "import threading, time\nimport BindingProbe as probe\n"
    body += "class SlowTeardown:\n    def __del__(self, sleep=time.sleep):\n        sleep(0.6)\n"
    body += "slow = SlowTeardown()\n"
    body += textwrap.dedent(work) + ending + "\n"
    done = run_script(body)
    assert done.returncode == status, describe(done)
    assert "terminate called" not in done.stderr and "Fatal Python error" not in done.stderr, describe(done)
