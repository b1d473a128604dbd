"""PreventScreenSaver::nAlive, read through the module's exported symbol."""
import os
import subprocess
import sys

import HostProbe
from conftest import read_alive_count


def test_guards_are_counted_from_creation_to_deletion(raw, paused_collector):
    before = read_alive_count()
    first = HostProbe.PreventScreenSaver()
    second = HostProbe.PreventScreenSaver()
    assert read_alive_count() == before + 2
    del first
    assert read_alive_count() == before + 1
    # An explicit delete destroys once; the proxy then owns nothing.
    raw.delete_PreventScreenSaver(second)
    assert read_alive_count() == before
    assert not second.this.own()
    del second
    assert read_alive_count() == before


def test_raw_functions_count_too(raw, paused_collector):
    before = read_alive_count()
    guards = [raw.new_PreventScreenSaver() for _ in range(2)]
    assert read_alive_count() == before + 2
    raw.delete_PreventScreenSaver(guards[0])
    assert read_alive_count() == before + 1
    assert raw.delete_PreventScreenSaver(None) is None
    assert read_alive_count() == before + 1
    del guards
    assert read_alive_count() == before


def test_nothing_alive_when_the_module_loads():
    script = ("import ctypes, _HostProbe;"
              "m = ctypes.CDLL(_HostProbe.__file__);"
              "print(ctypes.c_int.in_dll(m, '_ZN18PreventScreenSaver6nAliveE').value)")
    answer = subprocess.run([sys.executable, "-c", script], env=os.environ, check=True,
                            capture_output=True, text=True)
    assert answer.stdout.strip() == "0"
