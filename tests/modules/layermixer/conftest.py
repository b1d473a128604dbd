import os
import random
import re
import subprocess
import sys
import textwrap

import pytest

import ImageKit

# One system log line on standard error: date, time, process[pid:thread], message.
LOG_LINE = re.compile(r"^\S+ \S+ \S+\[\d+:\d+\] (.*)$", re.M)


def run_logged(script, dump_msg="1"):
    """Runs `script` in a fresh interpreter with the debug switch set as given
    (None: unset) and returns the compositor's log messages, in order."""
    env = dict(os.environ)
    env.pop("QVX_DumpMsg", None)
    if dump_msg is not None:
        env["QVX_DumpMsg"] = dump_msg
    prologue = "import ImageKit, LayerMixer, _LayerMixer\n"
    done = subprocess.run([sys.executable, "-c", prologue + textwrap.dedent(script)], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return [m for m in LOG_LINE.findall(done.stderr) if m.startswith("[LayerMixer]")]


def random_buffer(width, height, bpp, rng, opaque_share=0.3):
    """An ImageKit buffer of random pixels whose alphas are often 0 or opaque."""
    buffer = ImageKit.ImageBuffer(width, height, bpp)
    data = bytearray(rng.getrandbits(8) for _ in range(width * height * bpp))
    for offset in range(0, len(data), bpp):
        pick = rng.random()
        if pick < 0.2:
            data[offset + bpp - (1 if bpp == 4 else 2):offset + bpp] = b"\0" * (1 if bpp == 4 else 2)
        elif pick < 0.2 + opaque_share:
            data[offset + bpp - (1 if bpp == 4 else 2):offset + bpp] = b"\xff" * (1 if bpp == 4 else 2)
    buffer.Write(bytes(data))
    return buffer


@pytest.fixture
def rng():
    return random.Random(1234)
