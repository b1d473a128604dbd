"""Every class of every module: its constructor gives an owned proxy, its
delete takes that proxy back, and a delete of None does nothing. Destroying
an object again does nothing either, for the system's classes and for the
stand-ins' classes that scripts hand to them."""
import importlib
import subprocess
import sys

import pytest

from wrappers import CLASSES

# Classes of the stand-in image module: (class, the arguments of its new_).
STANDIN_CLASSES = [
    ("ImageBuffer", "4, 4, 4"),
    ("FrameData", "b'frame'"),
    ("WideText", "'wide'"),
    ("NarrowText", "b'narrow'"),
]

# Every class with a delete: (module, class, how a fresh object is made).
EVERY_CLASS = sorted(
    [(module, cls, f"{module}.new_{cls}()") for module, cls in set(CLASSES.values())]
    + [("_ImageKit", cls, f"_ImageKit.new_{cls}({arguments})") for cls, arguments in STANDIN_CLASSES]
    + [("_ImageKit", "CQVXImageBuffer", "_ImageKit.new_ImageBuffer(4, 4, 4)"),
       ("_LayerMixer", "ROI", "_ImageKit.new_roi(1, 2, 3, 4, 0.5)")])


@pytest.mark.parametrize("module_name, cls", sorted(set(CLASSES.values())))
def test_new_gives_an_owned_proxy_that_delete_takes(module_name, cls):
    module = importlib.import_module(module_name)
    new, delete = getattr(module, "new_" + cls), getattr(module, "delete_" + cls)
    proxy = new()
    assert type(proxy).__name__ == "SwigPyObject"
    assert proxy.own() is True
    assert delete(proxy) is None
    assert proxy.own() is False
    assert delete(None) is None


@pytest.mark.parametrize("module, cls, make", EVERY_CLASS, ids=[f"{m}.{c}" for m, c, _ in EVERY_CLASS])
def test_destroying_again_or_destroying_none_does_nothing(module, cls, make):
    # In a process of its own: the fault this guards against ends the process.
    script = f"""
import _ImageKit, {module}
delete = {module}.delete_{cls}
print(delete(None))
made = {make}
print(delete(made), delete(made), delete(made))
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "None\nNone None None\n"), done.stderr[-3000:]
