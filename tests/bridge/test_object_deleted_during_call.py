"""The object a method is called on, deleted (or its proxy's last reference
dropped) by Python code that runs while a later argument is converted: the
method still runs on a live object, and the delete takes effect when the
call returns."""
import pytest

from scripts import describe, run_script

# An argument whose `this`, which the conversion reads, first deletes the
# object of the call in one of two ways, then gives the proxy to convert.
SETUP = """
import ImageKit, _ImageKit
class Deleting:
    # no instance dictionary, so that the look-up asks for the attribute
    __slots__ = ("victim", "delete", "carried")
    def __init__(self, victim, delete, carried):
        self.victim, self.delete, self.carried = victim, delete, carried
    @property
    def this(self):
        victim, self.victim = self.victim, None
        if self.delete:
            self.delete(victim)
        else:
            # the proxy object's one reference: it goes, and destroys with it
            del victim.__dict__["this"]
        return self.carried
frame = ImageKit.FrameData(bytes(16))
text = ImageKit.WideText("/nonexistent/qvx-deleted-during-call.mov")
"""

# (case, module, how the object is made, its delete, the call with `late` as
# the argument converted after the object)
CALLS = [
    ("appendVideoSample", "FilmWriter", "FilmWriter.CMovieMaker()", "_FilmWriter.delete_CMovieMaker",
     "victim.appendVideoSample(0, 2, 2, 8, 32, 8, late(frame.pointer()), 16, 0.0)"),
    ("initWithURL", "FilmWriter", "FilmWriter.CMovieMaker()", "_FilmWriter.delete_CMovieMaker",
     "victim.initWithURL(late(text.pointer()))"),
    ("AudioBox.Open", "SoundDeck", "SoundDeck.AudioBox()", "_SoundDeck.delete_AudioBox",
     "victim.Open(late(text.pointer()))"),
    ("AudioBox.CheckFile", "SoundDeck", "SoundDeck.AudioBox()", "_SoundDeck.delete_AudioBox",
     "victim.CheckFile(late(text.pointer()))"),
]
WAYS = ["deleted", "last reference dropped"]


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("case, module, make, delete, call", CALLS, ids=[c[0] for c in CALLS])
def test_the_call_runs_on_a_live_object_and_the_delete_follows(case, module, make, delete, call, way):
    delete_argument = delete if way == "deleted" else "None"
    done = run_script(SETUP + f"""
import {module}, _{module}
events = []
victim = {make}
if hasattr(victim, "SetCallback"):
    victim.SetCallback(lambda *event: events.append(event[0]))
late = lambda carried: Deleting(victim, {delete_argument}, carried)
answer = {call}
print(type(answer).__name__, "this" in victim.__dict__, flush=True)
if {way == "deleted"}:
    try:
        victim.SetCallback(None) if hasattr(victim, "SetCallback") else victim.close()
    except TypeError as error:
        print(error)
print("finished", flush=True)
""", DISPLAY=None, SDL_AUDIODRIVER="dummy")
    kind = "tuple" if case == "AudioBox.CheckFile" else "bool"
    after = ""
    if way == "deleted":
        function = "AudioBox_SetCallback" if module == "SoundDeck" else "CMovieMaker_close"
        cls = "AudioBox" if module == "SoundDeck" else "CMovieMaker"
        after = f"in method '{function}', argument 1 of type '{cls} *'\n"
    expected = f"{kind} {way == 'deleted'}\n" + after + "finished\n"
    assert (done.returncode, done.stdout) == (0, expected), describe(done)
