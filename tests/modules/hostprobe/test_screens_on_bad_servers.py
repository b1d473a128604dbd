"""The number of screens when the X server fails: it drops the connection,
never answers, or is stopped. Each query runs in a process of its own with
a timeout, since a fault can end or hang it."""
import os
import signal
import subprocess
import sys

import pytest

from conftest import XServer
from fake_x_server import FakeXServer

# Counts how often another Python thread ran while the query was waiting.
QUERY = r"""
import threading, time
import HostProbe
ticks = 0
asking = threading.Event()
done = threading.Event()
def tick():
    global ticks
    asking.wait()
    while not done.is_set():
        ticks += 1
        time.sleep(0.01)
thread = threading.Thread(target=tick)
thread.start()
detector = HostProbe.PyDeviceDetector()
asking.set()
answer = detector.DetectTwinViewMode()
done.set()
thread.join()
print(answer, ticks)
"""


def ask(display):
    """The answer and the other thread's ticks meanwhile."""
    run = subprocess.run([sys.executable, "-c", QUERY], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, f"exit status {run.returncode}: {run.stderr}"
    answer, ticks = run.stdout.split()
    return int(answer), int(ticks)


@pytest.fixture
def x_server():
    server = XServer(screens=1)
    yield server
    server.process.send_signal(signal.SIGCONT)
    server.stop()


@pytest.mark.parametrize("mode", ["drop", "silent", "relay-drop", "relay-silent"])
def test_server_that_drops_or_does_not_answer_has_no_screens(x_server, mode):
    fake = FakeXServer(mode, real_display=x_server.display)
    try:
        answer, ticks = ask(fake.display)
    finally:
        fake.stop()
    assert answer == 0
    if mode.endswith("silent"):
        # The query waited a while: other threads ran meanwhile.
        assert ticks >= 5


def test_stopped_server_has_no_screens_and_lets_other_threads_run(x_server):
    assert ask(x_server.display)[0] == 1
    x_server.process.send_signal(signal.SIGSTOP)
    try:
        answer, ticks = ask(x_server.display)
    finally:
        x_server.process.send_signal(signal.SIGCONT)
    assert answer == 0
    assert ticks >= 5
    # Running again, it answers again.
    assert ask(x_server.display)[0] == 1


def write_authority(path, cookie):
    """An authority file with one MIT-MAGIC-COOKIE-1 entry for every address
    and display (family FamilyWild, empty address and number)."""
    def counted(data):
        return len(data).to_bytes(2, "big") + data
    path.write_bytes((0xFFFF).to_bytes(2, "big") + counted(b"") + counted(b"") +
                     counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie))


def test_server_that_wants_a_cookie_gets_the_one_of_the_authority_file(tmp_path):
    server_file, right, wrong = tmp_path / "server", tmp_path / "right", tmp_path / "wrong"
    cookie = os.urandom(16)
    write_authority(server_file, cookie)
    write_authority(right, cookie)
    write_authority(wrong, os.urandom(16))
    server = XServer(screens=1, arguments=["-auth", str(server_file)])
    try:
        def screens(authority):
            run = subprocess.run([sys.executable, "-c", QUERY], capture_output=True, text=True, timeout=60,
                                 env=dict(os.environ, DISPLAY=server.display, XAUTHORITY=str(authority)))
            assert run.returncode == 0, run.stderr
            return int(run.stdout.split()[0])
        assert screens(right) == 1
        assert screens(wrong) == 0
        assert screens(tmp_path / "missing") == 0
    finally:
        server.stop()


def test_display_reached_over_the_loopback_network(tmp_path):
    server = XServer(screens=1, arguments=["-listen", "tcp"])
    try:
        run = subprocess.run([sys.executable, "-c", QUERY], capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, DISPLAY="127.0.0.1" + server.display))
        assert run.returncode == 0, run.stderr
        assert int(run.stdout.split()[0]) == 1
    finally:
        server.stop()


# Runs inside network and mount namespaces of the test's own: a name server
# on their loopback that reads every query and answers none, named by a
# resolv.conf put over the system's. Its resolver would retry for many
# minutes; the query runs with a hang guard only.
SILENT_NAME_SERVER = r"""
import os, socket, subprocess, sys, threading
resolv_conf, nsswitch_conf, display, query = sys.argv[1:]
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
subprocess.run(["mount", "--bind", resolv_conf, "/etc/resolv.conf"], check=True)
subprocess.run(["mount", "--bind", nsswitch_conf, "/etc/nsswitch.conf"], check=True)
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", 53))
queries = 0
def swallow():
    global queries
    while True:
        server.recv(4096)
        queries += 1
threading.Thread(target=swallow, daemon=True).start()
run = subprocess.run([sys.executable, "-c", query], env=dict(os.environ, DISPLAY=display),
                     capture_output=True, text=True, timeout=60)
sys.stderr.write(run.stderr)
print(run.stdout, queries)
sys.exit(run.returncode)
"""


def test_display_name_that_the_name_server_never_resolves_has_no_screens(tmp_path):
    made = subprocess.run(["unshare", "--net", "--mount", "true"], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"needs root to make network and mount namespaces ({made.stderr.strip()})")
    resolv_conf, nsswitch_conf = tmp_path / "resolv.conf", tmp_path / "nsswitch.conf"
    resolv_conf.write_text("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n"
                           "search one.invalid two.invalid three.invalid\n")
    nsswitch_conf.write_text("hosts: dns\n")
    run = subprocess.run(["unshare", "--net", "--mount", sys.executable, "-c", SILENT_NAME_SERVER,
                          str(resolv_conf), str(nsswitch_conf), "display-host:0", QUERY],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    answer, ticks, queries = map(int, run.stdout.split())
    assert queries > 0  # the lookup reached the name server
    assert answer == 0
    assert ticks >= 5  # other threads ran while the lookup waited
