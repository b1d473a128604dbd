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
                                env=os.environ, check=True, capture_output=True, text=True, timeout=60)
        return int(answer.stdout.strip())


@pytest.fixture
def namespace():
    if shutil.which("ip") is None:
        pytest.skip("needs ip (Debian package iproute2)")
    space = Namespace()
    made = subprocess.run(["ip", "netns", "add", space.name], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"needs root to make a network namespace ({made.stderr.strip()})")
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


def sysctl(space, setting):
    subprocess.run(["ip", "netns", "exec", space.name, "sysctl", "-qw", setting], check=True,
                   capture_output=True)


@pytest.mark.parametrize("rule", [
    ["from", "all"],
    # As wg-quick sets it up: everything but the tunnel's own packets.
    ["not", "fwmark", "51820"],
], ids=["every packet", "unmarked packets"])
def test_default_route_in_a_table_chosen_by_a_rule(namespace, rule):
    add_link_pair(namespace)
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0", "table", "100")
    assert namespace.ask() == 0  # no rule leads there yet
    namespace.ip("rule", "add", *rule, "lookup", "100")
    assert namespace.ask() == 1


def test_rule_that_leads_nowhere_hides_the_main_default_route(namespace):
    add_link_pair(namespace)
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("route", "add", "unreachable", "default", "table", "100")
    namespace.ip("rule", "add", "from", "all", "lookup", "100", "priority", "10")
    assert namespace.ask() == 0


@pytest.mark.parametrize("compat_mode", ["0", "1"])
def test_default_route_through_a_nexthop_object(namespace, compat_mode):
    sysctl(namespace, f"net.ipv4.nexthop_compat_mode={compat_mode}")
    add_link_pair(namespace)
    namespace.ip("nexthop", "add", "id", "7", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("route", "add", "default", "nhid", "7")
    assert namespace.ask() == 1
    namespace.ip("link", "set", "qvx1", "down")  # the next hop's link goes
    assert namespace.ask() == 0


def test_default_route_through_a_nexthop_group(namespace):
    sysctl(namespace, "net.ipv4.nexthop_compat_mode=0")
    add_link_pair(namespace)
    namespace.ip("nexthop", "add", "id", "7", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("nexthop", "add", "id", "8", "via", "10.213.0.3", "dev", "qvx0")
    namespace.ip("nexthop", "add", "id", "9", "group", "7/8")
    namespace.ip("route", "add", "default", "nhid", "9")
    assert namespace.ask() == 1


def test_default_route_through_the_loopback_leaves_nothing(namespace):
    namespace.ip("link", "set", "lo", "up")
    namespace.ip("route", "add", "default", "dev", "lo")
    assert namespace.ask() == 0


# The answer is about outside traffic in general, whatever the host's own
# relation to any one address.
def test_host_that_owns_a_documentation_address_and_has_a_default_route(namespace):
    add_link_pair(namespace)
    namespace.ip("address", "add", "198.51.100.1/24", "dev", "qvx0")
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0")
    assert namespace.ask() == 1


def test_bogon_filter_beside_a_default_route(namespace):
    add_link_pair(namespace)
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("route", "add", "unreachable", "198.51.100.0/24")
    assert namespace.ask() == 1


def test_host_on_a_documentation_network_without_default_route(namespace):
    add_link_pair(namespace)
    namespace.ip("address", "add", "198.51.100.7/24", "dev", "qvx0")
    assert namespace.ask() == 0


def test_the_two_halves_of_the_address_space_routed_out(namespace):
    # As VPN clients route everything without replacing the default route.
    add_link_pair(namespace)
    namespace.ip("route", "add", "0.0.0.0/1", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("route", "add", "128.0.0.0/1", "via", "10.213.0.2", "dev", "qvx0")
    assert namespace.ask() == 1


def test_networks_of_the_host_s_own_addresses_lead_nowhere_outside(namespace):
    add_link_pair(namespace)
    namespace.ip("address", "add", "1.2.3.4/1", "dev", "qvx0")
    namespace.ip("address", "add", "130.0.0.1/1", "dev", "qvx0")
    assert namespace.ask() == 0


def add_second_link_pair(space):
    space.ip("link", "add", "qvx2", "type", "veth", "peer", "name", "qvx3")
    space.ip("address", "add", "10.213.1.1/24", "dev", "qvx2")
    space.ip("link", "set", "qvx2", "up")
    space.ip("link", "set", "qvx3", "up")


# The kernel's hash sends most destinations through the heavier hop, whose
# link is the one that goes.
@pytest.mark.parametrize("links_down, answer", [(["qvx3"], 1), (["qvx1", "qvx3"], 0)],
                         ids=["one hop's link down", "every hop's link down"])
@pytest.mark.parametrize("kind", ["multipath route", "nexthop group"])
def test_multipath_default_route_with_hops_whose_link_is_down(namespace, kind, links_down, answer):
    add_link_pair(namespace)
    add_second_link_pair(namespace)
    if kind == "multipath route":
        namespace.ip("route", "add", "default", "nexthop", "via", "10.213.0.2", "dev", "qvx0", "weight", "1",
                     "nexthop", "via", "10.213.1.2", "dev", "qvx2", "weight", "255")
    else:
        sysctl(namespace, "net.ipv4.nexthop_compat_mode=0")
        namespace.ip("nexthop", "add", "id", "7", "via", "10.213.0.2", "dev", "qvx0")
        namespace.ip("nexthop", "add", "id", "8", "via", "10.213.1.2", "dev", "qvx2")
        namespace.ip("nexthop", "add", "id", "9", "group", "7,1/8,255")
        namespace.ip("route", "add", "default", "nhid", "9")
    for link in links_down:
        namespace.ip("link", "set", link, "down")  # its peer loses the carrier
    assert namespace.ask() == answer


# IPv6 alone: asked when IPv4 gives no way out.
def add_ipv6_link_pair(space):
    space.ip("link", "add", "qvx0", "type", "veth", "peer", "name", "qvx1")
    space.ip("-6", "address", "add", "2001:db8:213::1/64", "dev", "qvx0", "nodad")
    space.ip("link", "set", "qvx0", "up")
    space.ip("link", "set", "qvx1", "up")


@pytest.mark.parametrize("ipv4", [[], ["169.254.7.1/16"]], ids=["no IPv4 address", "IPv4 link-local address"])
def test_ipv6_default_route_alone(namespace, ipv4):
    add_ipv6_link_pair(namespace)
    for address in ipv4:
        namespace.ip("address", "add", address, "dev", "qvx0")
    assert namespace.ask() == 0  # no IPv6 route out yet
    namespace.ip("-6", "route", "add", "default", "via", "2001:db8:213::2", "dev", "qvx0")
    assert namespace.ask() == 1


def test_ipv6_default_route_through_an_interface_without_link(namespace):
    add_ipv6_link_pair(namespace)
    namespace.ip("-6", "route", "add", "default", "via", "2001:db8:213::2", "dev", "qvx0")
    namespace.ip("link", "set", "qvx1", "down")  # qvx0 loses its carrier
    assert namespace.ask() == 0


def test_ipv6_default_route_that_rejects(namespace):
    add_ipv6_link_pair(namespace)
    namespace.ip("-6", "route", "add", "unreachable", "default")
    assert namespace.ask() == 0


def test_ipv6_network_of_the_host_s_own_address_leads_nowhere_outside(namespace):
    namespace.ip("link", "add", "qvx0", "type", "veth", "peer", "name", "qvx1")
    namespace.ip("-6", "address", "add", "2000::1/3", "dev", "qvx0", "nodad")
    namespace.ip("link", "set", "qvx0", "up")
    namespace.ip("link", "set", "qvx1", "up")
    assert namespace.ask() == 0


def test_ipv6_default_route_beside_a_working_ipv4_one(namespace):
    add_link_pair(namespace)
    namespace.ip("route", "add", "default", "via", "10.213.0.2", "dev", "qvx0")
    namespace.ip("-6", "address", "add", "2001:db8:213::1/64", "dev", "qvx0", "nodad")
    namespace.ip("-6", "route", "add", "default", "via", "2001:db8:213::2", "dev", "qvx0")
    assert namespace.ask() == 1
