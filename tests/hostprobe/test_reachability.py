"""IsInternetConnected inside network namespaces made for each test.

Every interface lives inside the namespace (a veth pair with both ends
there), so nothing is ever sent off this machine."""
import os
import shutil
import subprocess
import sys

import pytest

ASK = ("import HostProbe; r = HostProbe.PyDeviceDetector().IsInternetConnected();"
       "assert type(r) is int; print(r)")


class Namespace:
    counter = 0

    def __init__(self):
        Namespace.counter += 1
        self.name = f"qvx-hostprobe-{os.getpid()}-{Namespace.counter}"

    def ip(self, *arguments):
        subprocess.run(["ip", "-n", self.name, *arguments], check=True, capture_output=True)

    def ask(self):
        answer = subprocess.run(["ip", "netns", "exec", self.name, sys.executable, "-c", ASK],
                                env=os.environ, check=True, capture_output=True, text=True)
        return int(answer.stdout.strip())


@pytest.fixture
def namespace():
    if shutil.which("ip") is None:
        pytest.skip("iproute2 is not installed")
    space = Namespace()
    made = subprocess.run(["ip", "netns", "add", space.name], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"cannot make a network namespace: {made.stderr.strip()}")
    yield space
    subprocess.run(["ip", "netns", "delete", space.name], check=True)


def add_link_pair(space):
    space.ip("link", "add", "qvx0", "type", "veth", "peer", "name", "qvx1")
    space.ip("address", "add", "10.213.0.1/24", "dev", "qvx0")
    space.ip("link", "set", "qvx0", "up")
    space.ip("link", "set", "qvx1", "up")


def test_no_routes(namespace):
    assert namespace.ask() == 0


def test_loopback_alone(namespace):
    namespace.ip("link", "set", "lo", "up")
    assert namespace.ask() == 0


def test_local_network_without_default_route(namespace):
    add_link_pair(namespace)
    assert namespace.ask() == 0


def test_default_route(namespace):
    add_link_pair(namespace)
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0")
    assert namespace.ask() == 1


def test_default_route_through_an_interface_without_link(namespace):
    add_link_pair(namespace)
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("link", "set", "qvx1", "down")  # qvx0 loses its carrier
    assert namespace.ask() == 0


def test_default_route_that_rejects(namespace):
    namespace.ip("link", "set", "lo", "up")
    namespace.ip("route", "add", "unreachable", "default")
    assert namespace.ask() == 0
