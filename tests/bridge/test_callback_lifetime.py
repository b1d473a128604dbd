"""A held callable stays alive for the whole of a call, whatever it does to
its holder, and replacing it neither leaks nor loses a reference."""
import sys
import weakref

import pytest

import BindingProbe as probe
from scripts import describe, run_script

# What the callable does to its holder while it runs.
ACTIONS = {
    "clears itself": "ticker.SetCallback(None)",
    "sets another": "ticker.SetCallback(lambda *args: None)",
    "deletes its holder": "raw.delete_Ticker(ticker)",
}

FIRES = {
    "calling thread": "ticker.FireText(b'x')",
    "native thread": "ticker.FireFromNativeThread(b'x', 1)",
}


@pytest.mark.parametrize("fire", FIRES.values(), ids=FIRES.keys())
@pytest.mark.parametrize("action", ACTIONS.values(), ids=ACTIONS.keys())
def test_cached_callable_that_drops_itself(action, fire):
    # lru_cache's wrapper stores the result in its own cache after the call.
    done = run_script(f"""
        import functools
        import BindingProbe as probe, _BindingProbe as raw
        ticker = probe.Ticker()
        def act(*args):
            {action}
            return 1
        cached = functools.lru_cache(maxsize=None)(act)
        ticker.SetCallback(cached)
        del cached
        {fire}
        print("finished", flush=True)
    """)
    assert done.returncode == 0 and done.stdout == "finished\n", describe(done)


def test_cleared_by_another_thread_while_a_native_call_runs():
    done = run_script("""
        import functools, threading, time
        import BindingProbe as probe
        ticker = probe.Ticker()
        running = threading.Event()
        def act(*args):
            running.set()
            time.sleep(0.3)  # gives the lock up meanwhile
            return 1
        cached = functools.lru_cache(maxsize=None)(act)
        ticker.SetCallback(cached)
        del cached
        def clear():
            running.wait(10)
            ticker.SetCallback(None)
        clearer = threading.Thread(target=clear)
        clearer.start()
        ticker.FireFromNativeThread(b"x", 1)
        clearer.join()
        print("finished", flush=True)
    """)
    assert done.returncode == 0 and done.stdout == "finished\n", describe(done)


class Plain:
    def __call__(self, *args):
        pass


def test_finalizer_of_the_old_callable_that_sets_again():
    ticker = probe.Ticker()
    newer, newest = Plain(), Plain()
    newer_count, newest_count = sys.getrefcount(newer), sys.getrefcount(newest)

    class SetsOnFinalize(Plain):
        def __del__(self):
            ticker.SetCallback(newest)

    ticker.SetCallback(SetsOnFinalize())
    ticker.SetCallback(newer)
    # The finalizer's call came last: its callable is held, with one reference.
    assert ticker.HeldCallback() is newest
    assert sys.getrefcount(newer) == newer_count
    assert sys.getrefcount(newest) == newest_count + 1
    gone = weakref.ref(newest)
    ticker.SetCallback(None)
    del newest
    assert gone() is None
