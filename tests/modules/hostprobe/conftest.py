import ctypes
import os
import shutil
import subprocess

import pytest

import collector
import HostProbe  # noqa: F401  (registers the proxy classes and their destructors)
import _HostProbe


@pytest.fixture
def raw():
    return _HostProbe


@pytest.fixture
def paused_collector():
    """For tests that count live objects (see collector.paused)."""
    with collector.paused():
        yield


def read_alive_count():
    """PreventScreenSaver::nAlive, read from the loaded module itself."""
    module = ctypes.CDLL(_HostProbe.__file__)
    return ctypes.c_int.in_dll(module, "_ZN18PreventScreenSaver6nAliveE").value


class XServer:
    def __init__(self, screens, arguments=()):
        if shutil.which("Xvfb") is None:
            pytest.skip("needs Xvfb (Debian package xvfb)")
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                   # Keep client-defined monitors when a client disconnects.
                   "-noreset"]
        for number in range(screens):
            command += ["-screen", str(number), "1280x800x24"]
        command += list(arguments)
        self.process = subprocess.Popen(command, pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        # Xvfb picks a free display number and writes it once it accepts clients.
        with os.fdopen(read_end) as announcement:
            number = announcement.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            pytest.skip("needs an Xvfb that starts: it ended without naming its display")
        self.display = ":" + number

    def xrandr(self, *arguments):
        subprocess.run(["xrandr", "--display", self.display, *arguments], check=True,
                       stdout=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture
def x_server():
    server = XServer(screens=1)
    yield server
    server.stop()


@pytest.fixture
def x_server_with_two_screens():
    server = XServer(screens=2)
    yield server
    server.stop()
