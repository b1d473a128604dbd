"""Every module keeps its own copy of the bridge's globals, whatever flags
load it."""
import pytest

from scripts import describe, run_script

PAIRS = [
    ("_LayerMixer", "_HostProbe"),
    ("_HostProbe", "_LayerMixer"),
    ("_SoundDeck", "_CookieSweeper"),
    ("_FilmWriter", "_BindingProbe"),
]


@pytest.mark.parametrize("first,second", PAIRS)
def test_loading_a_module_leaves_the_switch_of_another(first, second):
    # The first module reads the switch off, the second on.
    done = run_script(f"""
        import ctypes
        sys.setdlopenflags(os.RTLD_GLOBAL | os.RTLD_NOW)
        import {first} as first
        os.environ["QVX_DumpMsg"] = "1"
        import {second} as second
        def switch(module):
            return ctypes.c_bool.in_dll(ctypes.CDLL(module.__file__), "g_bDumpMsg").value
        print(switch(first), switch(second), flush=True)
    """, QVX_DumpMsg=None)
    assert done.returncode == 0 and done.stdout == "False True\n", describe(done)
