"""A delete of an object that calls in flight have borrowed takes effect when
the last of them ends; one that nothing borrows, at once."""
import pytest

from scripts import describe, run_script


def test_a_delete_waits_for_the_last_call_that_borrowed_the_object():
    done = run_script("""
import threading, time
import BindingProbe as probe, _BindingProbe as raw
widget, spare = probe.Widget(), probe.Widget()
answers = []
holders = [threading.Thread(target=lambda: answers.append(raw.HoldWidget(widget))) for _ in range(2)]
for holder in holders:
    holder.start()
while raw.WidgetsHeld() < 2:
    time.sleep(0.01)
raw.delete_Widget(spare)
print(raw.WidgetsAlive())
raw.delete_Widget(widget)
raw.delete_Widget(widget)
print(raw.WidgetsAlive())
try:
    widget.Address()
except TypeError as error:
    print(error)
raw.OpenGate()
for holder in holders:
    holder.join()
del widget
print(answers, raw.WidgetsAlive())
""")
    assert done.returncode == 0 and done.stdout == (
        "1\n1\nin method 'Widget_Address', argument 1 of type 'Widget *'\n[1, 1] 0\n"), describe(done)


# Python code run while a later argument is converted (a `this` property,
# read because the argument has no instance dictionary) ends the object of
# the call: deletes it, once or twice, or drops its proxy's last reference.
LATE = """
import BindingProbe as probe, _BindingProbe as raw
class Late:
    __slots__ = ("action",)
    def __init__(self, action):
        self.action = action
    @property
    def this(self):
        self.action()
        return carried
carried = raw.new_Ticker()
widget = probe.Widget()
"""


@pytest.mark.parametrize("action", [
    "raw.delete_Widget(widget)",
    "(raw.delete_Widget(widget), raw.delete_Widget(widget))",
    "widget.__dict__.pop('this')",
])
def test_a_delete_during_a_call_on_the_object_takes_effect_when_it_returns(action):
    done = run_script(LATE + f"""
print(widget.AliveWith(Late(lambda: {action})), raw.WidgetsAlive())
""")
    assert done.returncode == 0 and done.stdout == "1 0\n", describe(done)


@pytest.mark.parametrize("action", ["raw.delete_Widget(widget)", "widget.__dict__.pop('this')"])
def test_a_delete_from_another_thread_waits_for_the_method_call_on_the_object(action):
    done = run_script(f"""
import threading, time
import BindingProbe as probe, _BindingProbe as raw
widget = probe.Widget()
answers = []
holder = threading.Thread(target=lambda: answers.append(widget.Hold()))
holder.start()
while raw.WidgetsHeld() < 1:
    time.sleep(0.01)
{action}
print(raw.WidgetsAlive())
raw.OpenGate()
holder.join()
print(answers, raw.WidgetsAlive())
""")
    assert done.returncode == 0 and done.stdout == "1\n[1] 0\n", describe(done)
