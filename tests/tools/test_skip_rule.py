"""Skipped tests: run locally, each says what it needs; in CI (CI=true) each
fails the run. Shown on small fixtures run as CTest runs the project's own."""
import json
import os
import re
import subprocess
import textwrap

import pytest

BUILD = os.environ["QVX_BUILD_DIR"]

# Every way a Python test can skip, each naming what it needs.
SKIPPING_TESTS = {
    "test_needs.py": """
        import pytest

        @pytest.fixture
        def tool():
            pytest.skip("needs tool-a")

        def test_in_a_fixture(tool):
            pass

        def test_in_the_body():
            pytest.skip("needs tool-b")

        @pytest.mark.skipif(True, reason="needs tool-c")
        def test_marked():
            pass

        def test_runs():
            pass
    """,
}
# A whole file skipped while it is collected. A file that fails to collect
# stops pytest before any test runs (exit code 2), so it is a fixture of its own.
SKIPPING_FILE = {
    "test_module.py": """
        import pytest

        pytest.importorskip("qvx_no_such_module", reason="needs tool-d")

        def test_never_collected():
            pass
    """,
    "test_other.py": """
        def test_runs():
            pass
    """,
}
# (files, the reasons they skip for, pytest's exit code in CI)
FIXTURES = [
    (SKIPPING_TESTS, ["needs tool-a", "needs tool-b", "needs tool-c"], 1),
    (SKIPPING_FILE, ["needs tool-d"], 2),
]


def ctest_listing():
    listing = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"],
                             capture_output=True, text=True, timeout=60, check=True)
    return json.loads(listing.stdout)["tests"]


def pytest_command():
    """The command of every pytest entry, less the folder it ends with."""
    commands = {tuple(test["command"][:-1]) for test in ctest_listing() if test["command"][1:3] == ["-m", "pytest"]}
    assert len(commands) == 1, commands
    return list(commands.pop())


def run_in(folder, command, ci):
    env = dict(os.environ)
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    return subprocess.run([*command, str(folder)], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def command():
    return pytest_command()


def write(folder, files):
    folder.mkdir()
    for name, text in files.items():
        (folder / name).write_text(textwrap.dedent(text))


@pytest.mark.parametrize("files,needs,_", FIXTURES)
@pytest.mark.parametrize("ci", [None, "false", ""])
def test_a_local_skip_passes_and_says_what_it_needs(tmp_path, command, files, needs, _, ci):
    write(tmp_path / "tests", files)
    run = run_in(tmp_path / "tests", command, ci)
    assert run.returncode == 0, run.stdout + run.stderr
    for need in needs:
        assert re.search(rf"^SKIPPED \[1\] .*: {need}$", run.stdout, re.M), run.stdout


@pytest.mark.parametrize("files,needs,exit_code", FIXTURES)
def test_a_skip_in_ci_fails_and_says_what_was_missing(tmp_path, command, files, needs, exit_code):
    write(tmp_path / "tests", files)
    run = run_in(tmp_path / "tests", command, "true")
    assert run.returncode == exit_code, run.stdout + run.stderr
    for need in needs:
        assert re.search(rf"skipped in CI, which must provide everything the tests need: .*{need}", run.stdout), \
            run.stdout
    assert "skipped" not in run.stdout.splitlines()[-1]


def test_a_native_skip_in_ci_fails_and_locally_passes():
    fixture = os.path.join(BUILD, "tests", "tools", "skipping_gtest")
    local = subprocess.run([fixture], env={k: v for k, v in os.environ.items() if k != "CI"},
                           capture_output=True, text=True, timeout=60)
    assert local.returncode == 0, local.stdout
    assert "needs tool-e" in local.stdout and "[  SKIPPED ] 1 test" in local.stdout
    ci = subprocess.run([fixture], env=dict(os.environ, CI="true"), capture_output=True, text=True, timeout=60)
    assert ci.returncode == 1, ci.stdout
    assert re.search(r"skipped in CI, which must provide everything the tests need: .*needs tool-e", ci.stdout), \
        ci.stdout
    assert "[  FAILED  ] 1 test" in ci.stdout and "[  PASSED  ] 1 test" in ci.stdout
