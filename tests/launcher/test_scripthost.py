"""The launcher with the stand-in script host: what the start-up script sees."""
import json
import os
import pathlib
import resource
import shutil
import signal
import subprocess
import time

import pytest

APP = pathlib.Path(os.environ["QVX_BUILD_DIR"]) / "app"
MODULES = ["_FilmWriter", "_LayerMixer", "_SoundDeck", "_HostProbe", "_CookieSweeper", "_ImageKit"]


@pytest.fixture
def bundle(tmp_path):
    """A bundle with the real launcher and host; the test writes the script."""
    root = tmp_path / "Bundle"
    for folder in ("bin", "Frameworks/Vellum", "Resources/Python", "Resources/Presentation"):
        (root / folder).mkdir(parents=True)
    shutil.copy2(APP / "bin/launcher", root / "bin/launcher")
    shutil.copy2(APP / "Frameworks/Vellum/scripthost.so", root / "Frameworks/Vellum/scripthost.so")
    (root / "Resources/Python/bundled_helper.py").write_text("ANSWER = 42\n")
    return root


def launch(program, *arguments, cwd, **environment):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env.update(environment)
    return subprocess.run([str(program), *arguments], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=60)


def test_script_sees_its_command_line_paths_and_extension_modules(bundle, tmp_path):
    out = tmp_path / "seen.json"
    (bundle / "Resources/Presentation/version.vl").write_text(
        "import json, os, sys\n"
        "import _json\n"  # an extension module: needs the interpreter's symbols
        "import bundled_helper\n"
        "json.dump({'argv': sys.argv, 'cwd': os.getcwd(), 'path0': sys.path[0],\n"
        "           'file': __file__, 'name': __name__, 'extension': _json.__file__,\n"
        "           'helper': bundled_helper.ANSWER}, open(os.environ['SEEN'], 'w'))\n")

    result = launch(bundle / "bin/launcher", "one", "two words", "", cwd=tmp_path, SEEN=str(out))

    assert result.returncode == 0, result.stderr
    seen = json.loads(out.read_text())
    assert seen == {
        "argv": [str(bundle / "bin/launcher"), "one", "two words", ""],
        "cwd": str(bundle / "bin"),
        "path0": str(bundle / "Resources/Python"),
        "file": "../Resources/Presentation/version.vl",
        "name": "__main__",
        "extension": seen["extension"],
        "helper": 42,
    }
    assert seen["extension"].endswith(".so")


@pytest.mark.parametrize("ending, traceback", [
    ("raise RuntimeError('boom')", "RuntimeError: boom"),
    ("import sys; sys.exit(3)", None),
    ("import sys; sys.exit()", None),
])
def test_script_that_fails_or_exits_still_finalises_and_exits_0(bundle, tmp_path, ending, traceback):
    out = tmp_path / "finalised.txt"
    # atexit handlers run when the interpreter is finalised.
    (bundle / "Resources/Presentation/version.vl").write_text(
        "import atexit, os\n"
        "atexit.register(lambda: open(os.environ['DONE'], 'w').write('finalised'))\n"
        + ending + "\n")

    result = launch(bundle / "bin/launcher", cwd=tmp_path, DONE=str(out))

    assert result.returncode == 0
    assert out.read_text() == "finalised"
    if traceback:
        assert "Traceback (most recent call last)" in result.stderr
        assert 'File "../Resources/Presentation/version.vl", line 3' in result.stderr
        assert result.stderr.rstrip().endswith(traceback)
    else:
        assert result.stderr == ""


# As the python command prints them; the exit status stays the launcher's.
@pytest.mark.parametrize("ending, printed", [
    ("sys.exit('cannot go on: no display')", "cannot go on: no display\n"),
    ("sys.exit(['a', 1])", "['a', 1]\n"),
    ("raise SystemExit('two', 'parts')", "('two', 'parts')\n"),
    ("sys.stderr = None; sys.exit('still said')", "still said\n"),
])
def test_exit_with_a_message_prints_it(bundle, tmp_path, ending, printed):
    (bundle / "Resources/Presentation/version.vl").write_text("import sys\n" + ending + "\n")

    result = launch(bundle / "bin/launcher", cwd=tmp_path)

    assert (result.returncode, result.stdout, result.stderr) == (0, "", printed)


def test_a_folder_at_the_script_path_is_reported(bundle, tmp_path):
    (bundle / "Resources/Presentation/version.vl").mkdir()

    result = launch(bundle / "bin/launcher", cwd=tmp_path)

    assert result.returncode == 0
    assert result.stderr == "scripthost: cannot run ../Resources/Presentation/version.vl: it is a folder, not a file\n"


@pytest.mark.parametrize("path", ["decoy", "empty"])
def test_sys_executable_runs_the_embedded_python_whatever_path_holds(bundle, tmp_path, path):
    # A python3 first on PATH that is not the embedded interpreter, or none at all.
    decoy = tmp_path / "decoy"
    decoy.mkdir()
    (decoy / "python3").write_text("#!/bin/sh\necho decoy\n")
    (decoy / "python3").chmod(0o755)
    out = tmp_path / "seen.json"
    (bundle / "Resources/Presentation/version.vl").write_text(
        "import json, os, subprocess, sys\n"
        "child = subprocess.run([sys.executable, '-c', 'import sys; print(sys.version); print(sys.prefix)'],\n"
        "                       capture_output=True, text=True, timeout=60)\n"
        "json.dump({'executable': sys.executable, 'embedded': [sys.version, sys.prefix],\n"
        "           'child': child.stdout.splitlines()}, open(os.environ['SEEN'], 'w'))\n")

    result = launch(bundle / "bin/launcher", cwd=tmp_path, SEEN=str(out),
                    PATH=str(decoy) if path == "decoy" else str(tmp_path / "nothing"))

    assert result.returncode == 0, result.stderr
    seen = json.loads(out.read_text())
    assert os.path.isabs(seen["executable"]), seen
    assert seen["child"] == seen["embedded"]


@pytest.mark.parametrize("kind", ["fifo without a writer", "device"])
def test_a_script_path_that_is_no_regular_file_counts_as_missing(bundle, tmp_path, kind):
    script = bundle / "Resources/Presentation/version.vl"
    if kind == "device":
        script.symlink_to("/dev/null")
    else:
        os.mkfifo(script)

    result = launch(bundle / "bin/launcher", cwd=tmp_path)

    assert result.returncode == 0
    assert result.stderr == ("scripthost: cannot run ../Resources/Presentation/version.vl:"
                             " it is not a regular file\n")


def test_missing_script_is_reported_and_the_run_ends_normally(bundle, tmp_path):
    result = launch(bundle / "bin/launcher", cwd=tmp_path)

    assert result.returncode == 0
    assert "cannot open ../Resources/Presentation/version.vl" in result.stderr


def test_staged_application_reports_each_module(tmp_path):
    result = launch(APP / "bin/launcher", "--probe", cwd=APP, TMPDIR=str(tmp_path))

    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].endswith("arguments ['--probe']")
    # Each module's section may print more once it shows the module at work;
    # its report line is the one that starts with its name.
    reports = dict(line.split(": ", 1) for line in lines[1:] if line.split(": ", 1)[0] in MODULES)
    assert list(reports) == MODULES
    for name in MODULES:
        staged = APP / "Resources/Python" / f"{name}.so"
        if staged.exists():
            assert reports[name].startswith(f"{staged}, "), reports[name]
            assert reports[name].endswith(" functions")
        else:
            assert reports[name].startswith("not present")


def demo_lines(stdout):
    return [line for line in stdout.splitlines() if line.startswith("FilmWriter: ")]


def test_sample_exports_its_movie_into_a_folder_of_its_own_and_says_where(tmp_path):
    bin_before = sorted(os.listdir(APP / "bin"))

    result = launch(APP / "bin/launcher", cwd=tmp_path, TMPDIR=str(tmp_path))

    assert result.returncode == 0, result.stderr
    announced, done = demo_lines(result.stdout)
    demo = pathlib.Path(announced.removeprefix("FilmWriter: exporting "))
    assert demo.parent.parent == tmp_path and demo.parent.name.startswith("vellum-demo-")
    assert done.endswith(f" exported to {demo}")
    assert os.listdir(demo.parent) == ["demo.mp4"]  # no tone, no working movie
    assert demo.stat().st_size > 0
    assert sorted(os.listdir(APP / "bin")) == bin_before


def test_a_failed_export_says_why_and_leaves_nothing(tmp_path):
    def small_files_only():
        resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))  # the tone is larger

    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run([str(APP / "bin/launcher")], cwd=tmp_path, env=dict(env, TMPDIR=str(tmp_path)),
                            capture_output=True, text=True, timeout=60, preexec_fn=small_files_only)

    assert result.returncode == 0, result.stderr
    assert demo_lines(result.stdout)[-1] == "FilmWriter: demo.mp4 was not exported: [Errno 27] File too large"
    assert list(tmp_path.glob("vellum-demo-*")) == []


def test_ctrl_c_during_the_export_leaves_nothing_behind(tmp_path):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    with subprocess.Popen([str(APP / "bin/launcher")], cwd=tmp_path, env=dict(env, TMPDIR=str(tmp_path)),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as launcher:
        try:
            for line in launcher.stdout:
                if line.startswith("FilmWriter: exporting "):
                    break
            # Interrupted while the movie is being made: its working movie is there.
            working = pathlib.Path(line.removeprefix("FilmWriter: exporting ").strip()).with_suffix("")
            deadline = time.monotonic() + 30
            while not working.exists() and time.monotonic() < deadline:
                time.sleep(0.001)
            launcher.send_signal(signal.SIGINT)
            stdout, stderr = launcher.communicate(timeout=60)
        finally:
            launcher.kill()

    assert launcher.returncode == 0
    assert stderr.rstrip().endswith("KeyboardInterrupt"), stderr
    assert "in export_demo" in stderr
    assert demo_lines(stdout) == []
    assert list(tmp_path.glob("vellum-demo-*")) == []
