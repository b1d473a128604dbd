"""The rule for skipped tests, loaded into every pytest run (cmake/Tests.cmake).

A test skips only when the machine lacks something it needs, and its reason
names what. CI (CI=true) installs and starts all of it, so a skip there means
a case that never ran: it fails the run instead. The GoogleTest side of the
same rule is SkipRule.cpp."""
import os

import pytest

FAULT = "skipped in CI, which must provide everything the tests need: "


def in_ci():
    return os.environ.get("CI") == "true"


def fail_if_skipped(report):
    if not (in_ci() and report.skipped) or hasattr(report, "wasxfail"):
        return
    path, line, reason = report.longrepr
    report.outcome = "failed"
    report.longrepr = f"{path}:{line}: {FAULT}{reason.removeprefix('Skipped: ')}"


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport():
    outcome = yield
    fail_if_skipped(outcome.get_result())


@pytest.hookimpl(hookwrapper=True)
def pytest_make_collect_report():
    outcome = yield
    fail_if_skipped(outcome.get_result())
