"""Hostile arguments for every function of every module. Each function's
cases run in a process of their own; a case that kills it (signal, hang,
sanitizer report) is recorded and the rest go on in a new process. Every case
must end in the declared result or the conventions' error."""
import concurrent.futures
import importlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile

import pytest

from wrappers import MODULES, exported, names

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(HERE, "child.py")
FUNCTIONS = [(module, row[0]) for module, (_, table, _) in MODULES.items() for row in table]
# A bound on one process, beyond the per-case watchdog inside it.
PROCESS_TIMEOUT = 600
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "Fatal Python error")


def child_environment(folder):
    env = dict(os.environ)
    # No display, no sound device, no user store: nothing leaves the folder.
    env.pop("DISPLAY", None)
    env.pop("QVX_DumpMsg", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    env["QVX_CookieStore"] = os.path.join(folder, "store", "cookies.sqlite")
    env["XDG_DATA_HOME"] = os.path.join(folder, "data")
    env["HOME"] = folder
    env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
    env["PYTHONFAULTHANDLER"] = "1"
    return env


def make_store(folder):
    os.makedirs(os.path.join(folder, "store"))
    with sqlite3.connect(os.path.join(folder, "store", "cookies.sqlite")) as db:
        db.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
                   " expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)")
        db.executemany("INSERT INTO moz_cookies (name, value, host, path, expiry) VALUES (?, 'v', ?, '/', 2000000000)",
                       [(f"c{i}", host) for i, host in enumerate(["sweep.example", ".tracker.example", "other.org"])])
    db.close()


def describe_death(returncode, stderr):
    tail = "\n".join(stderr.strip().splitlines()[-12:])
    summary = [line for line in stderr.splitlines() if line.startswith("SUMMARY:") or ": runtime error:" in line]
    if summary:
        return f"sanitizer report: {summary[0]}\n{tail}"
    if "Timeout (" in stderr:
        return f"hang (no answer within the case timeout)\n{tail}"
    if returncode is not None and returncode < 0:
        return f"killed by {signal.Signals(-returncode).name}\n{tail}"
    return f"process ended with status {returncode}\n{tail}"


def run_child(module, function, folder, env, first, last=None):
    """The child's records and how it ended: (records, stderr, returncode)."""
    command = [sys.executable, CHILD, module, function, str(first)] + ([] if last is None else [str(last)])
    try:
        done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=PROCESS_TIMEOUT)
        stdout, stderr, returncode = done.stdout, done.stderr, done.returncode
    except subprocess.TimeoutExpired as expired:
        stdout = expired.stdout.decode() if isinstance(expired.stdout, bytes) else expired.stdout or ""
        stderr, returncode = "Timeout (whole process)", None
    records = [json.loads(line) for line in stdout.splitlines() if line.startswith("{")]
    return records, stderr, returncode


def sweep_function(module, function):
    """(number of cases, list of failure texts) for one function."""
    failures = []
    total = None
    first = 0
    with tempfile.TemporaryDirectory(prefix="qvx-sweep-") as folder:
        make_store(folder)
        env = child_environment(folder)
        while True:
            records, stderr, returncode = run_child(module, function, folder, env, first)
            previous = None
            started = None
            finished = False
            for record in records:
                if "cases" in record:
                    total = record["cases"]
                elif "start" in record:
                    started = record
                elif "end" in record:
                    started = None
                    previous = record["label"]
                    if record["problem"]:
                        failures.append(f"{function} [{record['label']}]: {record['problem']}")
                elif "done" in record:
                    finished = True
            if finished:
                marks = [m for m in SANITIZER_MARKS if m in stderr]
                if marks or returncode != 0:
                    failures.append(f"{function}: {describe_death(returncode, stderr)}")
                break
            if started is None:
                failures.append(f"{function}: the process died outside any case: {describe_death(returncode, stderr)}")
                break
            death = describe_death(returncode, stderr)
            # Memory that an earlier case broke may only fail in a later one:
            # a case that passes alone is not the one to blame.
            alone = [] if previous is None or "Timeout (" in stderr else \
                run_child(module, function, folder, env, started["start"], started["start"])[0]
            if any(r.get("end") == started["start"] and not r["problem"] for r in alone):
                failures.append(f"{function} [{previous}]: broke the process, which died in the next case"
                                f" [{started['label']}]: {death}")
            else:
                failures.append(f"{function} [{started['label']}]: {death}")
            first = started["start"] + 1
            if total is not None and first >= total:
                break
    return total or 0, failures


@pytest.fixture(scope="module")
def outcomes():
    workers = int(os.environ.get("QVX_SWEEP_JOBS", "6"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {key: pool.submit(sweep_function, *key) for key in FUNCTIONS}
        results = {key: future.result() for key, future in futures.items()}
    total = sum(count for count, _ in results.values())
    failing = sum(len(f) for _, f in results.values())
    print(f"\nsweep: {total} cases over {len(FUNCTIONS)} functions, {failing} failing")
    return results


@pytest.mark.parametrize("module", list(MODULES))
def test_the_table_is_the_module(module):
    """The sweep covers each module's functions, all of them, in table order."""
    assert exported(importlib.import_module(module)) == names(module)


@pytest.mark.parametrize("module, function", FUNCTIONS)
def test_hostile_arguments(outcomes, module, function):
    count, failures = outcomes[(module, function)]
    assert count > 0
    assert not failures, f"{len(failures)} of {count} cases failed:\n" + "\n".join(failures)
