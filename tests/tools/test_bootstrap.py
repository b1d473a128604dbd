"""tools/bootstrap.sh against stand-in package and privilege commands."""
import os
import pathlib
import shutil
import subprocess

import pytest

BOOTSTRAP = pathlib.Path(os.environ["QVX_SOURCE_DIR"]) / "tools/bootstrap.sh"

# Stand-ins: dpkg-query reports the packages in $MISSING as not installed,
# apt-get logs its front end and arguments, sudo resets the environment as
# the real one does (keeping VAR=value arguments), id answers $USER_ID.
STAND_INS = {
    "dpkg-query": """#!/bin/sh
for p in $MISSING; do [ "$p" = "$3" ] && { echo "unknown ok not-installed"; exit 0; }; done
echo "install ok installed"
""",
    "apt-get": """#!/bin/sh
echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} apt-get $*" >>"$LOG"
""",
    "sudo": """#!/bin/sh
echo "sudo $*" >>"$LOG"
exec env -i PATH="$PATH" LOG="$LOG" "$@"
""",
    "id": """#!/bin/sh
echo "$USER_ID"
""",
}


def run_bootstrap(tmp_path, missing, user_id, with_sudo):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for tool in ("env", "grep", "sh", "bash"):
        (bin_dir / tool).symlink_to(shutil.which(tool))
    for name, text in STAND_INS.items():
        if name == "sudo" and not with_sudo:
            continue
        (bin_dir / name).write_text(text)
        (bin_dir / name).chmod(0o755)
    log = tmp_path / "log"
    log.touch()
    result = subprocess.run(
        [shutil.which("bash"), str(BOOTSTRAP)], capture_output=True, text=True, timeout=60,
        env={"PATH": str(bin_dir), "MISSING": " ".join(missing), "USER_ID": str(user_id), "LOG": str(log)})
    return result, log.read_text().splitlines()


@pytest.mark.parametrize("user_id, with_sudo", [(0, False), (0, True), (1000, True), (1000, False)])
def test_nothing_missing_installs_nothing(tmp_path, user_id, with_sudo):
    result, log = run_bootstrap(tmp_path, [], user_id, with_sudo)
    assert (result.returncode, result.stdout, result.stderr) == (0, "bootstrap: all packages present\n", "")
    assert log == []


@pytest.mark.parametrize("user_id, via", [(0, []), (1000, ["sudo DEBIAN_FRONTEND=noninteractive apt-get update"])])
def test_missing_packages_are_installed_without_questions(tmp_path, user_id, via):
    result, log = run_bootstrap(tmp_path, ["swig", "ffmpeg"], user_id, with_sudo=True)
    assert result.returncode == 0, result.stderr
    installs = [line for line in log if " apt-get " in line and not line.startswith("sudo ")]
    assert installs == [
        "DEBIAN_FRONTEND=noninteractive apt-get update",
        "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends swig ffmpeg",
    ]
    assert [line for line in log if line.startswith("sudo ")][:1] == via


def test_without_root_or_sudo_one_line_says_what_to_run_as_root(tmp_path):
    result, log = run_bootstrap(tmp_path, ["swig", "ffmpeg"], 1000, with_sudo=False)
    assert result.returncode != 0
    lines = (result.stdout + result.stderr).splitlines()
    assert len(lines) == 1, lines
    assert "as root" in lines[0]
    assert lines[0].endswith("apt-get install -y --no-install-recommends swig ffmpeg")
    assert log == []
