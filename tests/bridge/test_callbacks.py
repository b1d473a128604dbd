"""The callback holder and the interpreter-lock guards, seen from Python."""
import gc
import sys
import threading
import weakref

import pytest

import BindingProbe as probe


class Recorder:
    def __init__(self, result=None):
        self.calls = []
        self.threads = []
        self.result = result

    def __call__(self, *args):
        self.calls.append(args)
        self.threads.append(threading.get_ident())
        return self.result


@pytest.fixture
def ticker():
    return probe.Ticker()


@pytest.mark.parametrize(
    "fire,expected",
    [
        (lambda t: t.FireText(b"Complete"), [("Complete",)]),
        (lambda t: t.FireTextAndNumber(b"Repeat", 2.5), [("Repeat", 2.5)]),
        (lambda t: t.FireTupleOfText(b"OpenOK"), [("OpenOK",)]),
        (lambda t: t.FireWithoutArguments(True), [()]),
        (lambda t: t.FireWithoutArguments(False), [()]),
    ],
)
def test_arguments_built_from_the_format(ticker, fire, expected):
    recorder = Recorder()
    ticker.SetCallback(recorder)
    fire(ticker)
    assert recorder.calls == expected


def test_single_value_that_is_no_tuple_is_refused_and_cleared(ticker, capfd):
    recorder = Recorder()
    ticker.SetCallback(recorder)
    ticker.FireSizedText(b"abc")
    assert recorder.calls == []
    assert "TypeError" in capfd.readouterr().err


def test_unbuildable_format_prints_its_error_and_calls_nothing(ticker, capfd):
    recorder = Recorder()
    ticker.SetCallback(recorder)
    ticker.FireBadFormat()
    assert recorder.calls == []
    assert "SystemError" in capfd.readouterr().err


def test_no_callable_gives_the_defaults(ticker):
    ticker.FireText(b"x")
    assert ticker.ResultAsObject() is None
    assert ticker.ResultAsString() == (b"", None)
    assert ticker.ResultAsUnicode() == ("", None)
    assert ticker.ResultAsDouble() == (0.0, None)
    assert ticker.ResultAsLong() == (0, None)


def test_clearing_drops_the_reference(ticker):
    recorder = Recorder()
    gone = weakref.ref(recorder)
    ticker.SetCallback(recorder)
    ticker.SetCallback(None)
    del recorder
    gc.collect()
    assert gone() is None
    assert ticker.HeldCallback() is None


def test_setting_the_held_callable_again_keeps_one_reference(ticker):
    recorder = Recorder()
    ticker.SetCallback(recorder)
    count = sys.getrefcount(recorder)
    ticker.SetCallback(recorder)
    assert sys.getrefcount(recorder) == count
    assert ticker.HeldCallback() is recorder


def test_destroying_the_holder_drops_the_callable():
    recorder = Recorder()
    gone = weakref.ref(recorder)
    holder = probe.Ticker()
    holder.SetCallback(recorder)
    del recorder, holder
    gc.collect()
    assert gone() is None


def test_errors_of_the_callable_are_printed_and_cleared(ticker, capfd):
    def fails(*args):
        raise ValueError("boom")

    ticker.SetCallback(fails)
    ticker.FireText(b"x")
    assert ticker.ResultAsLong() == (0, None)
    err = capfd.readouterr().err
    assert "ValueError: boom" in err and "Traceback" in err


def test_an_uncallable_object_is_held_and_every_call_fails(ticker, capfd):
    ticker.SetCallback(42)
    assert ticker.HeldCallback() == 42
    ticker.FireText(b"x")
    assert "TypeError" in capfd.readouterr().err


@pytest.mark.parametrize(
    "result,method,expected",
    [
        ("abc", "ResultAsString", (b"abc", None)),
        (b"ab\x00cd", "ResultAsString", (b"ab", None)),
        (None, "ResultAsString", (b"", "TypeError")),
        (5, "ResultAsString", (b"", "TypeError")),
        ("\u00e9", "ResultAsUnicode", ("\u00e9", None)),
        ("a\x00b", "ResultAsUnicode", ("a", None)),
        (b"abc", "ResultAsUnicode", ("", "TypeError")),
        (7, "ResultAsLong", (7, None)),
        (True, "ResultAsLong", (1, None)),
        (None, "ResultAsLong", (-1, "TypeError")),
        (2**70, "ResultAsLong", (-1, "OverflowError")),
        (3, "ResultAsDouble", (3.0, None)),
        (2.5, "ResultAsDouble", (2.5, None)),
        ("x", "ResultAsDouble", (-1.0, "TypeError")),
    ],
)
def test_result_conversions(ticker, result, method, expected):
    ticker.SetCallback(Recorder(result))
    assert getattr(ticker, method)() == expected


def test_result_as_object_hands_the_reference_over(ticker):
    marker = object()
    ticker.SetCallback(Recorder(marker))
    assert ticker.ResultAsObject() is marker


def test_fired_from_a_thread_python_has_never_seen(ticker):
    recorder = Recorder()
    ticker.SetCallback(recorder)
    ticker.FireFromNativeThread(b"tick", 3)
    assert recorder.calls == [("tick", 0), ("tick", 1), ("tick", 2)]
    assert len(set(recorder.threads)) == 1
    assert recorder.threads[0] != threading.get_ident()


def test_native_thread_callbacks_run_while_python_threads_run(ticker):
    recorder = Recorder()
    ticker.SetCallback(recorder)
    stop = threading.Event()
    counter = [0]

    def busy():
        while not stop.is_set():
            counter[0] += 1

    worker = threading.Thread(target=busy)
    worker.start()
    try:
        ticker.FireFromNativeThread(b"tick", 50)
    finally:
        stop.set()
        worker.join()
    assert len(recorder.calls) == 50


def test_guards_nest():
    assert probe.NestedGuards() == [False, True, False, True]


def test_unlock_on_a_thread_without_the_lock_gives_nothing_up():
    assert probe.UnlockOnForeignThread() == [False, False, False]
