"""A delete of an object that calls in flight have borrowed takes effect when
the last of them ends; one that nothing borrows, at once."""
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
