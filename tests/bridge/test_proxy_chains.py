"""Chains of proxy objects made with the runtime's `append` (and with
`<Class>_swiginit` on an instance that has a proxy already): a link that
would close a cycle or make any chain longer than 1,000 proxies is refused
with TypeError and changes nothing; every chain within that bound works and
is freed, with its objects, however it was built."""
import pytest

from scripts import describe, run_script

SETUP = """
import threading
import BindingProbe as probe, _BindingProbe as raw
def chain(first):
    links = [first]
    while links[-1].next() is not None:
        links.append(links[-1].next())
        assert len(links) <= 1000, "a chain longer than the bound"
    return links
def refused(link):
    before = [[id(p) for p in chain(q)] for q in everything]
    try:
        link()
    except TypeError as error:
        after = [[id(p) for p in chain(q)] for q in everything]
        return "refused, nothing changed" if after == before else "refused, but changed"
    return "linked"
def grown_at_the_head(count):
    first = raw.new_Widget()
    for _ in range(count - 1):
        first.append(raw.new_Widget())
    return first
def grown_at_the_tail(count):
    first = last = raw.new_Widget()
    for _ in range(count - 1):
        link = raw.new_Widget()
        last.append(link)
        last = link
    return first
everything = []
"""

# (case, the set-up, the link to try, whether it is refused)
LINKS = [
    ("a proxy onto itself", "p = raw.new_Widget()", "p.append(p)", True),
    ("a proxy onto its own next", "p = grown_at_the_head(2)", "p.append(p.next())", True),
    ("a proxy onto one further down its chain", "p = grown_at_the_head(5)",
     "p.append(chain(p)[3])", True),
    ("a tail onto its own head", "p = grown_at_the_tail(5)", "chain(p)[-1].append(p)", False),
    ("the 1000th proxy at the head", "p = grown_at_the_head(999)", "p.append(raw.new_Widget())", False),
    ("the 1001st proxy at the head", "p = grown_at_the_head(1000)", "p.append(raw.new_Widget())", True),
    ("the 1001st proxy at the tail", "p = grown_at_the_tail(1000)", "chain(p)[-1].append(raw.new_Widget())", True),
    ("the 1001st proxy in the middle", "p = grown_at_the_tail(1000)", "chain(p)[500].append(raw.new_Widget())",
     True),
    ("a proxy with 600 ahead of it after one with 500 behind it",
     "p = grown_at_the_tail(600); q = grown_at_the_tail(500)", "q.append(chain(p)[-1])", True),
    ("a proxy with 400 ahead of it after one with 500 behind it",
     "p = grown_at_the_tail(400); q = grown_at_the_tail(500)", "q.append(chain(p)[-1])", False),
    ("an instance's 1001st proxy by swiginit",
     "p = grown_at_the_head(1000); holder = probe.Widget.__new__(probe.Widget); holder.this = p",
     "raw.Widget_swiginit(holder, raw.new_Widget())", True),
    ("an instance's own proxy again by swiginit",
     "p = grown_at_the_head(3); holder = probe.Widget.__new__(probe.Widget); holder.this = p",
     "raw.Widget_swiginit(holder, chain(p)[2])", True),
]


@pytest.mark.parametrize("setup, link, is_refused", [c[1:] for c in LINKS], ids=[c[0] for c in LINKS])
def test_a_link_that_closes_a_cycle_or_passes_the_bound_is_refused(setup, link, is_refused):
    done = run_script(SETUP + f"""
{setup}
everything = [p] + ([q] if "q" in globals() else [])
print(refused(lambda: {link}))
""", timeout=120)
    expected = "refused, nothing changed" if is_refused else "linked"
    assert done.returncode == 0 and done.stdout == expected + "\n", describe(done)


@pytest.mark.parametrize("grow", ["grown_at_the_head", "grown_at_the_tail"])
def test_the_longest_chain_allowed_is_freed_with_its_objects_on_a_small_stack(grow):
    done = run_script(SETUP + f"""
threading.stack_size(1 << 20)
def build_and_free():
    p = {grow}(1000)
    print(len(chain(p)), raw.WidgetsAlive(), flush=True)
    del p
    print(raw.WidgetsAlive(), flush=True)
worker = threading.Thread(target=build_and_free)
worker.start()
worker.join()
""", timeout=120)
    assert done.returncode == 0 and done.stdout == "1000 1000\n0\n", describe(done)


def test_a_chain_freed_in_part_can_grow_to_the_bound_again():
    done = run_script(SETUP + """
head = grown_at_the_tail(1000)
rest = head.next()
del head
last = chain(rest)[-1]
last.append(raw.new_Widget())
everything = [rest]
print(len(chain(rest)), refused(lambda: last.append(raw.new_Widget())))
""", timeout=120)
    assert done.returncode == 0 and done.stdout == "1000 refused, nothing changed\n", describe(done)
