"""tools/run.sh and tools/test.sh against stand-in build commands: how many
jobs they ask of the build and of CTest."""
import os
import pathlib
import shutil
import subprocess

import pytest

TOOLS = pathlib.Path(os.environ["QVX_SOURCE_DIR"]) / "tools"
PROCESSORS = "7"  # what the stand-in nproc answers

# Each stand-in logs its name and arguments, one line a call.
LOGGING = '#!/bin/sh\necho "{name} $*" >>"$LOG"\n'


def make_checkout(tmp_path):
    """A copy of the two scripts in a tree of stand-ins: the bootstrap, the
    launcher, cmake, ctest and nproc only log what they were asked."""
    root = tmp_path / "checkout"
    (root / "tools").mkdir(parents=True)
    for script in ("run.sh", "test.sh"):
        shutil.copy(TOOLS / script, root / "tools" / script)
    stand_ins = {root / "tools" / "bootstrap.sh": "bootstrap",
                 root / "build" / "app" / "bin" / "launcher": "launcher"}
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for tool in ("bash", "sh", "dirname"):
        (bin_dir / tool).symlink_to(shutil.which(tool))
    stand_ins.update({bin_dir / "cmake": "cmake", bin_dir / "ctest": "ctest"})
    for path, name in stand_ins.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(LOGGING.format(name=name))
        path.chmod(0o755)
    (bin_dir / "nproc").write_text(f"#!/bin/sh\necho {PROCESSORS}\n")
    (bin_dir / "nproc").chmod(0o755)
    return root, bin_dir


def run_script(tmp_path, script, arguments=(), level=None):
    root, bin_dir = make_checkout(tmp_path)
    log = tmp_path / "log"
    log.touch()
    env = {"PATH": str(bin_dir), "LOG": str(log)}
    if level is not None:
        env["CMAKE_BUILD_PARALLEL_LEVEL"] = level
    result = subprocess.run([str(bin_dir / "bash"), str(root / "tools" / script), *arguments],
                            capture_output=True, text=True, timeout=60, env=env)
    return result, [line.rstrip() for line in log.read_text().splitlines()]


@pytest.mark.parametrize("level, jobs", [(None, PROCESSORS), ("", PROCESSORS), ("3", "3"), ("1", "1")])
def test_test_script_builds_and_tests_with_the_level_or_every_processor(tmp_path, level, jobs):
    result, log = run_script(tmp_path, "test.sh", ["build-x", "-DQVX_SANITIZE=ON"], level)
    assert result.returncode == 0, result.stderr
    assert log == ["bootstrap",
                   "cmake -S . -B build-x -DQVX_SANITIZE=ON",
                   f"cmake --build build-x -j {jobs}",
                   f"ctest --test-dir build-x --output-on-failure -j {jobs}"]


@pytest.mark.parametrize("level, jobs", [(None, PROCESSORS), ("", PROCESSORS), ("2", "2")])
def test_run_script_builds_with_the_level_or_every_processor(tmp_path, level, jobs):
    result, log = run_script(tmp_path, "run.sh", ["one", "two"], level)
    assert result.returncode == 0, result.stderr
    assert log == ["bootstrap", "cmake -S . -B build", f"cmake --build build -j {jobs}", "launcher one two"]


@pytest.mark.parametrize("script", ["run.sh", "test.sh"])
@pytest.mark.parametrize("level", ["0", "-2", "many", "4 -DX=1", "2.5"])
def test_a_level_that_is_no_job_count_stops_before_anything_runs(tmp_path, script, level):
    result, log = run_script(tmp_path, script, level=level)
    assert result.returncode != 0
    assert log == []
    assert result.stderr.strip() == (
        f"{script}: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number above 0, not '{level}'")
