"""The hostile cases of one function, made from its row of the wrapper
tables: every case is a label, a way to build the call's arguments and the
outcome the binding conventions allow (a result of the declared kind, or one
exception class with its exact text)."""
import math

from wrappers import CLASSES, COMPOSITE_OVERLOADS, MODULES, argument_error, arity_error

OK = "ok"
# A result of the declared kind or a TypeError (or AttributeError) of any
# text: what the conventions leave open, where only survival is required.
OPEN = "open"
FLT_MAX = 3.4028234663852886e38


class Expect:
    """An exception class and its text, or None for "any text"."""

    def __init__(self, error, text=None):
        self.error = error
        self.text = text


class Either:
    """Any one of several outcomes."""

    def __init__(self, *outcomes):
        self.outcomes = outcomes


class SelfThis:
    """An object whose `this` is itself."""

    @property
    def this(self):
        return self


class RaisingThis:
    @property
    def this(self):
        raise RuntimeError("no this here")


class IntThis:
    this = 5


class EndsTheObject:
    """A later argument whose `this`, which its conversion reads (it has no
    instance dictionary), first ends the object of the call, then gives a
    proxy that passes."""
    __slots__ = ("end", "carried")

    def __init__(self, end, carried):
        self.end, self.carried = end, carried

    @property
    def this(self):
        end, self.end = self.end, None
        if end:
            end()
        return self.carried


class Hostile:
    """Raises from every protocol a conversion or a native reader might try."""

    def __getattr__(self, name):
        raise RuntimeError(name)

    def __len__(self):
        raise RuntimeError("len")

    def __iter__(self):
        raise RuntimeError("iter")

    def __index__(self):
        raise RuntimeError("index")

    def __float__(self):
        raise RuntimeError("float")

    def __eq__(self, other):
        raise RuntimeError("eq")

    __hash__ = object.__hash__


# Values by declared type: (label, value builder, OK or the exception class).
# A builder takes the world, which makes the objects of one child process.
INT_VALUES = [
    ("0", lambda w: 0, OK), ("-1", lambda w: -1, OK), ("True", lambda w: True, OK),
    ("2**31-1", lambda w: 2**31 - 1, OK), ("-2**31", lambda w: -2**31, OK),
    ("2**31", lambda w: 2**31, OverflowError), ("-2**31-1", lambda w: -2**31 - 1, OverflowError),
    ("2**63-1", lambda w: 2**63 - 1, OverflowError), ("-2**63", lambda w: -2**63, OverflowError),
    ("2**63", lambda w: 2**63, TypeError), ("-2**63-1", lambda w: -2**63 - 1, TypeError),
    ("2**64", lambda w: 2**64, TypeError), ("2**200", lambda w: 2**200, TypeError),
    ("1.0", lambda w: 1.0, TypeError), ("'1'", lambda w: "1", TypeError), ("None", lambda w: None, TypeError),
    ("b'1'", lambda w: b"1", TypeError), ("hostile", lambda w: Hostile(), TypeError),
]

BOOL_VALUES = [
    ("True", lambda w: True, OK), ("False", lambda w: False, OK), ("0", lambda w: 0, OK),
    ("2", lambda w: 2, OK), ("-1", lambda w: -1, OK), ("2**63-1", lambda w: 2**63 - 1, OK),
    ("-2**63", lambda w: -2**63, OK), ("2**63", lambda w: 2**63, TypeError),
    ("-2**63-1", lambda w: -2**63 - 1, TypeError), ("2**64", lambda w: 2**64, TypeError),
    ("1.0", lambda w: 1.0, TypeError), ("None", lambda w: None, TypeError), ("'x'", lambda w: "x", TypeError),
]

DWORD_VALUES = [
    ("0", lambda w: 0, OK), ("True", lambda w: True, OK), ("2**63", lambda w: 2**63, OK),
    ("2**64-1", lambda w: 2**64 - 1, OK), ("-1", lambda w: -1, OverflowError),
    ("-2**63", lambda w: -2**63, OverflowError), ("-2**63-1", lambda w: -2**63 - 1, TypeError),
    ("2**64", lambda w: 2**64, TypeError), ("2**200", lambda w: 2**200, TypeError),
    ("1.0", lambda w: 1.0, TypeError), ("None", lambda w: None, TypeError),
]

BYTE_VALUES = [
    ("0", lambda w: 0, OK), ("255", lambda w: 255, OK), ("True", lambda w: True, OK),
    ("256", lambda w: 256, OverflowError), ("-1", lambda w: -1, OverflowError),
    ("2**63", lambda w: 2**63, OverflowError), ("2**64-1", lambda w: 2**64 - 1, OverflowError),
    ("-2**63-1", lambda w: -2**63 - 1, TypeError), ("2**64", lambda w: 2**64, TypeError),
    ("1.0", lambda w: 1.0, TypeError), ("None", lambda w: None, TypeError),
]

BOOL8_VALUES = [
    ("1", lambda w: 1, OK), ("255", lambda w: 255, OK), ("256", lambda w: 256, OK), ("-129", lambda w: -129, OK),
    ("2**31-1", lambda w: 2**31 - 1, OK), ("-2**31", lambda w: -2**31, OK),
    ("2**31", lambda w: 2**31, OverflowError), ("2**63", lambda w: 2**63, TypeError),
    ("'x'", lambda w: "x", TypeError), ("1.0", lambda w: 1.0, TypeError),
]


def float_values(nan_passes):
    return [
        ("0.0", lambda w: 0.0, OK), ("-0.0", lambda w: -0.0, OK), ("5", lambda w: 5, OK),
        ("True", lambda w: True, OK), ("1e-50", lambda w: 1e-50, OK), ("5e-324", lambda w: 5e-324, OK),
        ("FLT_MAX", lambda w: FLT_MAX, OK), ("-FLT_MAX", lambda w: -FLT_MAX, OK), ("2**70", lambda w: 2**70, OK),
        ("nan", lambda w: math.nan, OK if nan_passes else OverflowError),
        ("inf", lambda w: math.inf, OverflowError), ("-inf", lambda w: -math.inf, OverflowError),
        ("1e39", lambda w: 1e39, OverflowError), ("-1e39", lambda w: -1e39, OverflowError),
        ("3.4028236e38", lambda w: 3.4028236e38, OverflowError), ("2**128", lambda w: 2**128, OverflowError),
        ("10**400", lambda w: 10**400, TypeError), ("'1'", lambda w: "1", TypeError),
        ("None", lambda w: None, TypeError), ("hostile", lambda w: Hostile(), TypeError),
    ]


def text_values(proxy_of_own_type, proxy_of_other_type):
    # Shared by both text conversions; the outcomes that differ are given
    # by the caller.
    return [
        ("None", lambda w: None, OK), ("empty str", lambda w: "", OK), ("ascii str", lambda w: "sweep-name", OK),
        ("non-BMP str", lambda w: "sweep-\U0001F600-\u00e9", OK),
        ("str with NUL", lambda w: "sweep\x00.evil", TypeError),
        ("bytes with NUL", lambda w: b"sweep\x00.evil", TypeError),
        ("long str", lambda w: "x" * 100000, OK),
        ("own text proxy", proxy_of_own_type, OK), ("other text proxy", proxy_of_other_type, TypeError),
        ("int", lambda w: 5, TypeError), ("bytearray", lambda w: bytearray(b"x"), TypeError),
        ("self this", lambda w: SelfThis(), TypeError), ("raising this", lambda w: RaisingThis(), TypeError),
        ("hostile", lambda w: Hostile(), TypeError),
    ]


WIDE_VALUES = text_values(lambda w: w.wide_proxy(), lambda w: w.narrow_proxy()) + [
    ("lone surrogate str", lambda w: "sweep\udc80", OK),
    ("utf-8 bytes", lambda w: "sweep-\u00e9".encode(), OK),
    ("invalid utf-8 bytes", lambda w: b"sweep\xff\xfe", TypeError),
    ("utf-8 surrogate bytes", lambda w: b"sweep\xed\xa0\x80", TypeError),
]

NARROW_VALUES = text_values(lambda w: w.narrow_proxy(), lambda w: w.wide_proxy()) + [
    ("lone surrogate str", lambda w: "sweep\udc80", TypeError),
    ("bytes", lambda w: b"sweep.example", OK),
    ("invalid utf-8 bytes", lambda w: b"sweep\xff\xfe", OK),
]

VOID_VALUES = [
    ("None", lambda w: None, OK), ("wide proxy", lambda w: w.wide_proxy(), OK),
    ("buffer", lambda w: w.buffer(), OK), ("live maker", lambda w: w.fresh("CMovieMaker *"), OK),
    ("0", lambda w: 0, TypeError), ("'x'", lambda w: "x", TypeError), ("self this", lambda w: SelfThis(), TypeError),
    ("int this", lambda w: IntThis(), TypeError), ("raising this", lambda w: RaisingThis(), TypeError),
]

# Anything passes a Python-object position; the native side must cope.
OBJECT_VALUES = [
    ("None", lambda w: None, OK), ("0", lambda w: 0, OK), ("2**200", lambda w: 2**200, OK),
    ("nan", lambda w: math.nan, OK), ("str with NUL", lambda w: "a\x00b", OK),
    ("lone surrogate", lambda w: "\udc80", OK), ("invalid utf-8", lambda w: b"\xff\xfe", OK),
    ("empty tuple", lambda w: (), OK), ("list", lambda w: [1, 2, 3, 4, 0.0], OK),
    ("hostile", lambda w: Hostile(), OK), ("raising callable", lambda w: w.raising_callable(), OK),
    ("self this", lambda w: SelfThis(), OK),
    ("hostile dict", lambda w: {"width": 2**70, "height": -1, "fps": math.nan, "profile": "a\x00b",
                                "clips": [None, 5, "\udc80", b"\xff"]}, OK),
    ("hostile tuple", lambda w: (2**70, -2**70, math.inf, "x", None, b"\xff"), OK),
    ("bytes key", lambda w: b"\x00" * 48, OK), ("builtin", lambda w: print, OK),
]

SCALARS = {"int": INT_VALUES, "bool": BOOL_VALUES, "DWORD": DWORD_VALUES, "BYTE": BYTE_VALUES,
           "BOOL": BOOL8_VALUES, "wchar_t const *": WIDE_VALUES, "WCHAR const *": WIDE_VALUES,
           "char const *": NARROW_VALUES, "void *": VOID_VALUES, "object": OBJECT_VALUES}

# Proxies made by the image buffer module, by the pointer type they carry.
POINTER_TYPES = {"wide proxy": "wchar_t *", "narrow proxy": "char *", "frame data": "byte *",
                 "buffer": "CQVXImageBuffer *", "region": "ROI *"}


def pointer_values(function, position, declared):
    """A typed-pointer position: its own live object, and everything that is
    not one."""
    values = []
    is_delete = function.startswith("delete_")
    none_passes = position > 1 or is_delete or function.endswith("_set")
    values.append(("None", lambda w: None, OK if none_passes else TypeError))
    values.append(("live", lambda w: w.fresh(declared), OK))
    if declared in CLASSES:
        values.append(("live proxy class object", lambda w: w.fresh(declared, wrapped=True), OK))
        # Used after an explicit delete, and deleted twice.
        after_delete = OK if is_delete else TypeError
        values.append(("deleted", lambda w: w.deleted(declared), after_delete))
        values.append(("deleted proxy class object", lambda w: w.deleted(declared, wrapped=True), after_delete))
    if declared == "ROI *":
        # A deleted record no longer points anywhere: a setter may store
        # nothing, as for None, or refuse it.
        after_delete = OK if is_delete else Either(OK, TypeError) if none_passes else TypeError
        values.append(("deleted", lambda w: w.deleted_region(), after_delete))
    for other in CLASSES:
        if other != declared:
            values.append((f"{other} proxy", lambda w, o=other: w.fresh(o), TypeError))
            values.append((f"{other} proxy class object", lambda w, o=other: w.fresh(o, wrapped=True), TypeError))
    for other in POINTER_TYPES:
        if POINTER_TYPES[other] != declared:
            values.append((other, lambda w, o=other: w.pointer(o), TypeError))
    values += [("0", lambda w: 0, TypeError), ("'x'", lambda w: "x", TypeError),
               ("self this", lambda w: SelfThis(), TypeError), ("int this", lambda w: IntThis(), TypeError),
               ("raising this", lambda w: RaisingThis(), TypeError), ("hostile", lambda w: Hostile(), TypeError)]
    return values




# A proxy that passes each pointer or text position, for EndsTheObject.
CARRIED = {"wchar_t const *": lambda w: w.wide_proxy(), "WCHAR const *": lambda w: w.wide_proxy(),
           "char const *": lambda w: w.narrow_proxy(), "void *": lambda w: w.wide_proxy(),
           "byte *": lambda w: w.frame(), "CQVXImageBuffer *": lambda w: w.buffer(), "ROI *": lambda w: w.region()}


def ending_the_object_cases(function, declared, valid):
    """The object of a method call deleted, or its proxy's last reference
    dropped, while a later argument is converted: the call still runs on a
    live object and gives its result."""
    if not declared or declared[0] not in CLASSES or function.startswith("delete_"):
        return []
    module, name = CLASSES[declared[0]]
    cases = []
    for position, declared_type in enumerate(declared[1:], start=2):
        if declared_type not in CARRIED:
            continue
        for way in ("deleted", "last reference dropped"):
            def args(w, p=position, t=declared_type, way=way):
                call = valid(w)
                if way == "deleted":
                    target, delete = call[0], getattr(w.modules[module], "delete_" + name)
                    end = lambda: delete(target)
                else:
                    # The proxy class object's `this` is its proxy's one reference.
                    cls = getattr(w.proxies[module], name)
                    wrapped = cls.__new__(cls)
                    wrapped.__dict__["this"] = call[0]
                    call[0] = wrapped
                    end = lambda: wrapped.__dict__.pop("this")
                call[p - 1] = EndsTheObject(end, CARRIED[t](w))
                return call, {}
            what = ("the call's object deleted" if way == "deleted"
                    else "the last reference to the call's object dropped")
            cases.append((f"argument {position} ({declared_type}): {what} meanwhile", args, OK))
    return cases


HOOK_CLASS_VALUES = [
    ("proxy class", lambda w: w.registered_class, OK),
    ("plain class", lambda w: type("Plain", (), {}), OK),
    ("class with a Python destroy", lambda w: type("PyDestroy", (), {"__swig_destroy__": lambda self: None}), None),
    ("class with a non-callable destroy", lambda w: type("IntDestroy", (), {"__swig_destroy__": 5}), None),
    ("int", lambda w: 5, None), ("None", lambda w: None, None),
]


def hook_init_cases(declared_class):
    return [
        ("instance and proxy", lambda w: (w.plain_instance(), w.fresh(declared_class)), OK),
        ("chained behind a proxy", lambda w: (w.fresh(declared_class, wrapped=True), w.fresh(declared_class)), OK),
        ("instance and None", lambda w: (w.plain_instance(), None), None),
        ("instance and int", lambda w: (w.plain_instance(), 5), None),
        ("proxy and int", lambda w: (w.fresh(declared_class), 5), TypeError),
        ("proxy and self-this object", lambda w: (w.fresh(declared_class), SelfThis()), TypeError),
        ("int and proxy", lambda w: (5, w.fresh(declared_class)), None),
        ("slotted object and proxy", lambda w: (w.slotted_instance(), w.fresh(declared_class)), None),
    ]


def hook_class(function):
    """The class pointer type whose hooks `function` is."""
    prefix = function.rsplit("_", 1)[0]
    for declared, (_, name) in CLASSES.items():
        if name == prefix:
            return declared
    return "ROI *" if prefix == "ROI" else None


def cases_for(module, row):
    """Every case of one function: (label, build(world) -> (args, kwargs), expectation)."""
    function, kind, declared, _ = row
    nan_passes = MODULES[module][2]
    cases = []

    def valid(w):
        return [w.valid(function, i + 1, t) for i, t in enumerate(declared)]

    # Counts.
    if kind == "none":
        cases.append(("one argument", lambda w: ([1], {}), Expect(TypeError)))
    elif kind == "one":
        cases.append(("no argument", lambda w: ([], {}), Expect(TypeError)))
        cases.append(("two arguments", lambda w: (valid(w) + [None], {}), Expect(TypeError)))
    elif kind[0] == "tuple":
        n = kind[1]
        for m in sorted({0, n - 1, n + 1} - {n}):
            cases.append((f"{m} arguments", lambda w, m=m: ((valid(w) + [None])[:m] if m <= n else
                                                            valid(w) + [None] * (m - n), {}),
                          Expect(TypeError, arity_error(function, m))))
    else:
        for m in (0, 1, 8, 12):
            cases.append((f"{m} arguments", lambda w, m=m: ((valid(w) + [0])[:m] if m <= 11 else valid(w) + [0],
                                                            {}), Expect(NotImplementedError, COMPOSITE_OVERLOADS)))
    if kind != "none":
        cases.append(("keyword argument", lambda w: (valid(w)[:-1], {"x": 1}), Expect(TypeError)))

    # Arguments, one position at a time, the others valid.
    counts = kind[1:] if isinstance(kind, tuple) and kind[0] == "counts" else (len(declared),)
    for position, declared_type in enumerate(declared, start=1):
        if declared_type == "class":
            values = HOOK_CLASS_VALUES
        elif declared_type in ("instance", "proxy"):
            if position == 1:
                for label, build, outcome in hook_init_cases(hook_class(function)):
                    cases.append((label, lambda w, b=build: (list(b(w)), {}), expect(outcome, None)))
            continue
        elif declared_type in SCALARS:
            values = SCALARS[declared_type]
        elif declared_type == "float":
            values = float_values(nan_passes)
        else:
            values = pointer_values(function, position, declared_type)
        for label, build, outcome in values:
            text = None if declared_type in ("class", "object") else argument_error(function, position)

            def args(w, p=position, b=build):
                call = valid(w)
                call[p - 1] = b(w)
                # The overloaded call at the shortest count that holds the position.
                length = next(c for c in counts if c >= p)
                return call[:length], {}

            cases.append((f"argument {position} ({declared_type}): {label}", args, expect(outcome, text)))
    cases += ending_the_object_cases(function, declared, valid)
    if not declared:
        cases.append(("call", lambda w: ([], {}), OK))
    return cases


def expect(outcome, text):
    if isinstance(outcome, Either):
        return Either(*(expect(o, text) for o in outcome.outcomes))
    if outcome == OK:
        return OK
    if outcome is None:
        return OPEN
    return Expect(outcome, text)
