"""Counting live objects from Python tests.

Objects that an earlier test left in reference cycles (a caught exception's
traceback holds the frames that made them) die whenever the cyclic collector
happens to run, and any allocation may start it. A count of live objects taken
while that can happen depends on the collector, not on the code under test.
"""
import contextlib
import gc


@contextlib.contextmanager
def paused():
    """Collects what is already garbage, then keeps the collector off: inside,
    objects die only when the code under test lets go of them."""
    was_enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        yield
    finally:
        if was_enabled:
            gc.enable()
