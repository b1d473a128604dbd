"""The image buffer stand-in: sizes it refuses, and the calls it records."""
import os
import subprocess
import sys

import pytest

import ImageKit
import LayerMixer

GET, LOCK, UNLOCK = "GetBytePerPixel", "LockBuffer", "UnlockBuffer"


def construct_in_child(width, height, bytes_per_pixel):
    """The exception class that constructing raises in a fresh interpreter, or
    how the interpreter died (a failed allocation must not end the process)."""
    script = ("import ImageKit, sys\n"
              f"try: ImageKit.ImageBuffer({width}, {height}, {bytes_per_pixel})\n"
              "except Exception as error: print(type(error).__name__, error)\n"
              "else: print('made')\n")
    env = dict(os.environ)
    # Under AddressSanitizer an allocation it cannot serve fails as it does
    # without it, instead of ending the process.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
    result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    return result.stdout.split(" ", 1)[0].strip() if result.returncode == 0 else f"exit {result.returncode}"


@pytest.mark.parametrize("width, height, bytes_per_pixel, outcome", [
    # The byte count wraps past 2**64 to a small block.
    (2**30 + 23170, 2**31 - 46339, 8, "ValueError"),
    (2**31 - 1, 2**31 - 1, 8, "ValueError"),
    (2**30, 2**30, 8, "ValueError"),   # 2**63 bytes: more than any object can hold
    (2**30, 2**29, 8, "MemoryError"),  # 2**62 bytes: beyond any address space
    (64, 48, 4, "made"),
])
def test_sizes_past_memory_are_refused_with_a_python_error(width, height, bytes_per_pixel, outcome):
    assert construct_in_child(width, height, bytes_per_pixel) == outcome


def test_a_refused_size_leaves_no_object_behind():
    with pytest.raises(ValueError, match="too large"):
        ImageKit.ImageBuffer(2**30 + 23170, 2**31 - 46339, 8)
    buffer = ImageKit.ImageBuffer(2, 3, 4)
    assert (buffer.Width(), buffer.Height(), len(buffer.Read())) == (2, 3, 24)


def test_recorded_calls_keep_only_the_latest():
    mixer = LayerMixer.LayerMixer()
    buffer = ImageKit.ImageBuffer(8, 8, 4)

    def draw_bar():
        mixer.CompositeWithSetting(buffer, (0, 0, 0, 0, 0.0), 0, 8, 0xFF102030, 1.0, 0, 0, 1, 1)

    draw_bar()
    one_bar = buffer.Calls()
    assert sorted(one_bar) == sorted([GET, LOCK, UNLOCK])
    buffer.ClearCalls()
    for _ in range(10000):
        draw_bar()
    calls = buffer.Calls()
    assert len(calls) == ImageKit.ImageBuffer.CALLS_KEPT
    assert calls == (one_bar * 10000)[-ImageKit.ImageBuffer.CALLS_KEPT:]
    buffer.ClearCalls()
    assert buffer.Calls() == []
