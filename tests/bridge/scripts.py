"""Runs a script in a fresh interpreter, for cases that could end the process."""
import os
import subprocess
import sys
import textwrap

PROLOGUE = "import os, sys\nsys.path.insert(0, os.environ['QVX_TEST_MODULES'])\n"


def run_script(body, timeout=60, env=None, **changes):
    """Returns the finished process of `body` (dedented), run with the test
    modules importable; `changes` set (or, given None, remove) variables."""
    environment = dict(os.environ if env is None else env)
    for name, value in changes.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return subprocess.run([sys.executable, "-c", PROLOGUE + textwrap.dedent(body)], env=environment,
                          capture_output=True, text=True, timeout=timeout)


def describe(done):
    return f"status {done.returncode}\nstdout:\n{done.stdout}\nstderr:\n{done.stderr}"
