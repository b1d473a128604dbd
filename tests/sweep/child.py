"""Runs the hostile cases of one function in this process, from a given case
on: python child.py MODULE FUNCTION FIRST-CASE [LAST-CASE]. Prints one JSON line when a
case starts and one when it ends, so that whoever started this process can
tell which case killed it. A case that does not end within the case timeout
ends the process (faulthandler's watchdog needs no interpreter lock)."""
import faulthandler
import gc
import importlib
import json
import os
import sys

import cases
from cases import OK, OPEN, Either, Expect
from wrappers import CLASSES, MODULES

CASE_TIMEOUT = float(os.environ.get("QVX_SWEEP_CASE_TIMEOUT", "10"))


class World:
    """Makes the objects the cases need, fresh for each case, and keeps what
    must stay alive until the call returns."""

    def __init__(self, folder, registered_class):
        self.folder = folder
        # The proxy module's own class, as its import registers it.
        self.registered_class = registered_class
        self.modules = {name: importlib.import_module(name) for name in MODULES}
        self.proxies = {name: importlib.import_module(proxy) for name, (proxy, _, _) in MODULES.items()}
        self.imagekit = importlib.import_module("ImageKit")
        self.keep = []
        self.serial = 0

    def _class(self, declared):
        module, name = CLASSES[declared]
        return self.modules[module], self.proxies[module], name

    def fresh(self, declared, wrapped=False):
        if declared == "ROI *":
            return self.region()
        if declared == "CQVXImageBuffer *":
            return self.buffer()
        if declared == "byte *":
            return self.frame()
        module, proxy, name = self._class(declared)
        if wrapped:
            return getattr(proxy, name)()
        return getattr(module, "new_" + name)()

    def deleted(self, declared, wrapped=False):
        module, _, name = self._class(declared)
        obj = self.fresh(declared, wrapped)
        getattr(module, "delete_" + name)(obj)
        return obj

    def deleted_region(self):
        record = self.region()
        self.modules["_LayerMixer"].delete_ROI(record)
        return record

    def _kept(self, obj):
        self.keep.append(obj)
        return obj

    def wide_proxy(self):
        return self._kept(self.imagekit.WideText("sweep-name")).pointer()

    def narrow_proxy(self):
        return self._kept(self.imagekit.NarrowText(b"sweep.example")).pointer()

    def frame(self):
        return self._kept(self.imagekit.FrameData(b"\x80" * 16)).pointer()

    def buffer(self):
        return self.imagekit.ImageBuffer(4, 4, 4)

    def region(self):
        return self.imagekit.new_roi(1, 2, 3, 4, 0.5)

    def pointer(self, kind):
        return {"wide proxy": self.wide_proxy, "narrow proxy": self.narrow_proxy, "frame data": self.frame,
                "buffer": self.buffer, "region": self.region}[kind]()

    def raising_callable(self):
        def callback(*args):
            raise RuntimeError("callback")
        return callback

    def plain_instance(self):
        return type("Plain", (), {})()

    def slotted_instance(self):
        return type("Slotted", (), {"__slots__": ()})()

    def writing_maker(self):
        """A maker with a working movie and video settings, so that frames
        reach the frame path."""
        film = self.modules["_FilmWriter"]
        maker = film.new_CMovieMaker()
        self.serial += 1
        film.CMovieMaker_initWithURL(maker, os.path.join(self.folder, f"movie-{self.serial}.mp4"))
        film.CMovieMaker_addVideoInput(maker, {"width": 2, "height": 2, "fps": 30.0})
        return maker

    def valid(self, function, position, declared):
        """A value that passes at this position, so that the case's own value
        is the only odd one."""
        special = VALID.get((function, position))
        if special is not None:
            return special(self)
        if declared in CLASSES or declared in ("ROI *", "CQVXImageBuffer *"):
            if function == "CMovieMaker_appendVideoSample":
                return self.writing_maker()
            return self.fresh(declared)
        return {
            "int": lambda: 0, "float": lambda: 0.0, "bool": lambda: True, "DWORD": lambda: 0, "BYTE": lambda: 0,
            "BOOL": lambda: 0, "wchar_t const *": lambda: "sweep-name", "WCHAR const *": lambda: "sweep-name",
            "char const *": lambda: b"sweep.example", "byte *": self.frame, "void *": lambda: None,
            "object": lambda: None, "class": lambda: self.registered_class,
            "instance": self.plain_instance, "proxy": lambda: None,
        }[declared]()


# Arguments that make the call do its real work rather than stop early.
VALID = {
    ("CMovieMaker_appendVideoSample", 3): lambda w: 2, ("CMovieMaker_appendVideoSample", 4): lambda w: 2,
    ("CMovieMaker_appendVideoSample", 5): lambda w: 8, ("CMovieMaker_appendVideoSample", 6): lambda w: 32,
    ("CMovieMaker_appendVideoSample", 7): lambda w: 8, ("CMovieMaker_appendVideoSample", 9): lambda w: 16,
    ("CMovieMaker_addVideoInput", 2): lambda w: {"width": 2, "height": 2, "fps": 30.0},
    ("CMovieMaker_addAudioInput", 2): lambda w: {"clips": []},
    ("CMovieMaker_setDuration", 2): lambda w: 1.0,
    ("LayerMixer_CompositeWithBuffer", 7): lambda w: 1.0, ("LayerMixer_CompositeWithBuffer", 8): lambda w: 1,
    ("LayerMixer_CompositeWithSetting", 3): lambda w: (0, 0, 0, 0, 0.0),
    ("LayerMixer_CompositeWithSetting", 5): lambda w: 1, ("LayerMixer_CompositeWithSetting", 6): lambda w: 0xFF0000FF,
    ("LayerMixer_CompositeWithSetting", 7): lambda w: 1.0, ("LayerMixer_CompositeWithSetting", 8): lambda w: 1,
    ("LayerMixer_CompositeWithSetting", 9): lambda w: 1,
    ("AudioBox_SetVolume", 2): lambda w: 0.5,
    ("Cipher_SetParam", 2): lambda w: [b"0123456789abcdef", b"fedcba9876543210"],
    ("Cipher_Encode", 2): lambda w: b"0123456789abcdef", ("Cipher_Decode", 2): lambda w: b"0123456789abcdef",
    ("Cipher2_Encode", 2): lambda w: b"sweep", ("Cipher2_Decode", 2): lambda w: b"sweep",
}


def result_ok(kind, result):
    if kind == "owned":
        return type(result).__name__ == "SwigPyObject" and result.own() is True
    checks = {
        "None": lambda r: r is None,
        "bool": lambda r: type(r) is bool,
        "int": lambda r: type(r) is int,
        "float": lambda r: type(r) is float,
        "BOOL": lambda r: type(r) is int and -128 <= r <= 127,
        "BYTE": lambda r: type(r) is int and 0 <= r <= 255,
        "DWORD": lambda r: type(r) is int and 0 <= r < 2**64,
        "str": lambda r: type(r) is str,
        "flag": lambda r: type(r) is int and r in (0, 1),
        "one-or-None": lambda r: r is None or (type(r) is int and r == 1),
        "bytes-or-None": lambda r: r is None or type(r) is bytes,
        "check-file": lambda r: type(r) is tuple and len(r) == 2,
    }
    return checks[kind](result)


def judge(row, expectation, result, error):
    """None when the outcome is allowed, else what went wrong."""
    kind = row[3]
    if isinstance(expectation, Either):
        problems = [judge(row, e, result, error) for e in expectation.outcomes]
        return None if None in problems else " / ".join(problems)
    if expectation in (OK, OPEN) and error is None:
        return None if result_ok(kind, result) else f"result {result!r} is not a {kind} result"
    if expectation == OPEN and isinstance(error, (TypeError, AttributeError)):
        return None
    if isinstance(expectation, Expect):
        if error is None:
            return f"returned {result!r}, expected {expectation.error.__name__}"
        if type(error) is not expectation.error:
            return f"raised {type(error).__name__}: {error}, expected {expectation.error.__name__}"
        if expectation.text is not None and str(error) != expectation.text:
            return f"raised {type(error).__name__} {str(error)!r}, expected {expectation.text!r}"
        return None
    return f"raised {type(error).__name__}: {error}"


def after_register(world, module_name, function):
    """Makes and drops an owned object of the class just registered, which
    runs whatever destroy the registration recorded, then registers the proxy
    module's class again."""
    module = world.modules[module_name]
    name = function[:-len("_swigregister")]
    maker = getattr(module, "new_" + name, None)
    if maker is not None:
        obj = maker()
        del obj
        gc.collect()
    getattr(module, function)(world.registered_class)


def main():
    if "QVX_CookieStore" not in os.environ:
        sys.exit("child.py runs under test_sweep.py, which points every store and path at a folder of its own")
    module_name, function, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
    last = int(sys.argv[4]) if len(sys.argv) > 4 else None
    proxy_name, table, _ = MODULES[module_name]
    row = next(r for r in table if r[0] == function)
    proxy = importlib.import_module(proxy_name)
    world = World(os.getcwd(), getattr(proxy, function.rsplit("_", 1)[0], None))
    fn = getattr(world.modules[module_name], function)
    all_cases = cases.cases_for(module_name, row)
    print(json.dumps({"cases": len(all_cases)}), flush=True)
    for index in range(first, len(all_cases) if last is None else last + 1):
        label, build, expectation = all_cases[index]
        print(json.dumps({"start": index, "label": label}), flush=True)
        faulthandler.dump_traceback_later(CASE_TIMEOUT, exit=True)
        result = error = None
        try:
            args, kwargs = build(world)
            try:
                result = fn(*args, **kwargs)
            except Exception as raised:
                error = raised
            problem = judge(row, expectation, result, error)
            if function.endswith("_swigregister"):
                after_register(world, module_name, function)
            del args, kwargs, result, error
            world.keep.clear()
            gc.collect()
        except Exception as broken:
            problem = f"the case itself failed: {type(broken).__name__}: {broken}"
        faulthandler.cancel_dump_traceback_later()
        print(json.dumps({"end": index, "label": label, "problem": problem}), flush=True)
    print(json.dumps({"done": True}), flush=True)


if __name__ == "__main__":
    main()
