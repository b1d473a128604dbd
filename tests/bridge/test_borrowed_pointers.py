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


def test_a_subinterpreter_gives_back_what_its_calls_borrowed():
    done = run_script("""
import _xxsubinterpreters as interpreters
interpreter = interpreters.create()
interpreters.run_string(interpreter, '''
import os, sys
sys.path.insert(0, os.environ["QVX_TEST_MODULES"])
import BindingProbe as probe, _BindingProbe as raw
widget = probe.Widget()
raw.IsNullPointer(widget), widget.Address(), widget.AliveWith(raw.new_Ticker())
raw.delete_Widget(widget)
print(raw.WidgetsAlive(), flush=True)
''')
interpreters.destroy(interpreter)
""")
    assert done.returncode == 0 and done.stdout == "0\n", describe(done)


# A thread holds a borrow of the widget when the main thread forks. The child
# has no such thread: its own delete destroys at once, while a delete that
# the parent made before the fork is the parent's and is never carried out
# in the child. In the parent the borrow goes on as before.
FORK = """
import os, threading, time
import BindingProbe as probe, _BindingProbe as raw
widget = probe.Widget()
holder = threading.Thread(target=raw.HoldWidget, args=(widget,))
holder.start()
while raw.WidgetsHeld() < 1:
    time.sleep(0.01)
{before}
child = os.fork()
if child == 0:
    {in_child}
    print("child", raw.WidgetsAlive(), flush=True)
    os._exit(0)
os.waitpid(child, 0)
print("parent", raw.WidgetsAlive(), flush=True)
raw.delete_Widget(widget)
raw.OpenGate()
holder.join()
print("after", raw.WidgetsAlive(), flush=True)
"""


@pytest.mark.parametrize("before, in_child, alive_in_child", [
    ("", "raw.delete_Widget(widget)", 0),
    ("", "widget.__dict__.pop('this')", 0),
    ("raw.delete_Widget(widget)", "pass", 1),
])
def test_a_forked_child_gives_up_the_borrows_of_the_threads_it_does_not_have(before, in_child, alive_in_child):
    done = run_script(FORK.format(before=before, in_child=in_child))
    assert done.returncode == 0 and done.stdout == f"child {alive_in_child}\nparent 1\nafter 0\n", describe(done)


def test_a_forked_child_keeps_the_borrows_of_the_call_it_forked_in():
    done = run_script(LATE + """
import os
def fork_and_delete():
    global child
    child = os.fork()
    if child == 0:
        raw.delete_Widget(widget)
answer = widget.AliveWith(Late(fork_and_delete))
if child == 0:
    print("child", answer, raw.WidgetsAlive(), flush=True)
    os._exit(0)
os.waitpid(child, 0)
print("parent", answer, raw.WidgetsAlive(), flush=True)
""")
    assert done.returncode == 0 and done.stdout == "child 1 0\nparent 1 1\n", describe(done)


def test_a_subinterpreter_destroys_a_movie_maker_that_its_calls_borrowed(tmp_path):
    # The working movie goes when the maker is destroyed.
    done = run_script(f"""
import _xxsubinterpreters as interpreters
interpreter = interpreters.create()
interpreters.run_string(interpreter, '''
import os, FilmWriter
maker = FilmWriter.CMovieMaker()
print(maker.initWithURL({str(tmp_path / "movie.mp4")!r}), os.listdir({str(tmp_path)!r}))
maker.setDuration(1.0)
del maker
print(os.listdir({str(tmp_path)!r}), flush=True)
''')
interpreters.destroy(interpreter)
""", DISPLAY=None)
    assert done.returncode == 0 and done.stdout == "True ['movie']\n[]\n", describe(done)
