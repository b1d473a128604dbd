"""The script reference (docs/reference.md) against the built modules: every
example in it runs, and every public name of every proxy module has its
place in it."""
import importlib
import inspect
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

REFERENCE = Path(__file__).resolve().parents[2] / "docs" / "reference.md"
MODULES = ["FilmWriter", "LayerMixer", "SoundDeck", "HostProbe", "CookieSweeper", "ImageKit"]
# A member of every class, told once for all of them.
SHARED_MEMBERS = {"thisown"}
FENCE = re.compile(r"^\s*```")


def read_reference():
    return REFERENCE.read_text(encoding="utf-8")


def sections(text):
    """(level, title, body) of every heading outside code blocks; the body
    runs to the next heading of the same or a higher level."""
    lines = text.splitlines()
    headings, in_code = [], False
    for number, line in enumerate(lines):
        if FENCE.match(line):
            in_code = not in_code
        elif not in_code and (heading := re.match(r"^(#+) (.*)$", line)):
            headings.append((number, len(heading.group(1)), heading.group(2)))
    found = []
    for index, (number, level, title) in enumerate(headings):
        end = next((n for n, lvl, _ in headings[index + 1:] if lvl <= level), len(lines))
        found.append((level, title, "\n".join(lines[number + 1:end])))
    return found


def examples(text):
    """(heading, code) of every python block, under the heading it follows."""
    found, heading, block, in_code = [], "top", None, False
    for line in text.splitlines():
        if FENCE.match(line):
            if block is not None:
                found.append((heading, "\n".join(block) + "\n"))
            block = [] if not in_code and line.strip() == "```python" else None
            in_code = not in_code
        elif block is not None:
            block.append(line)
        elif not in_code and (heading_match := re.match(r"^#+ (.*)$", line)):
            heading = heading_match.group(1)
    assert not in_code, "a code block is not closed"
    return found


def example_id(heading):
    return re.sub(r"\W+", "-", heading.split(":")[0]).strip("-")


EXAMPLES = examples(read_reference())


def section_of(text, level, name):
    """The body of the heading of `level` that names `name` in backticks."""
    bodies = [body for lvl, title, body in sections(text) if lvl == level and f"`{name}`" in title]
    assert len(bodies) == 1, f"{len(bodies)} headings of level {level} name `{name}`"
    return bodies[0]


def mentions(body, name):
    """`name` as code: a span that starts with it, or with a dotted path to it."""
    return re.search(r"`(?:\w+\.)*" + re.escape(name) + r"\b[^`]*`", body) is not None


def public_names(module):
    """{class or function name: [public members of the class] or None}."""
    names = {}
    for name, value in vars(module).items():
        if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
            continue
        if inspect.isclass(value):
            names[name] = sorted(m for m in vars(value) if not m.startswith("_"))
        elif inspect.isfunction(value):
            names[name] = None
    return names


def run_example(code, folder):
    script = folder / "example.py"
    script.write_text(code, encoding="utf-8")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", TMPDIR=str(folder))
    env.pop("PYTHONOPTIMIZE", None)  # the examples' asserts must run
    return subprocess.run([sys.executable, str(script)], cwd=folder, env=env, capture_output=True, text=True,
                          timeout=240)


@pytest.mark.parametrize("heading, code", EXAMPLES,
                         ids=[f"{example_id(h)}-{i}" for i, (h, _) in enumerate(EXAMPLES)])
def test_each_example_runs_in_a_fresh_interpreter(heading, code, tmp_path):
    result = run_example(code, tmp_path)
    assert result.returncode == 0, f"example under '{heading}' failed:\n{result.stdout}\n{result.stderr}"


@pytest.mark.parametrize("code", ["assert 1 + 1 == 3\n",
                                  "import FilmWriter\nFilmWriter.CMovieMaker().setDuration('x')\n"])
def test_an_example_that_fails_is_caught(code, tmp_path):
    assert run_example(code, tmp_path).returncode != 0


def test_every_module_section_has_an_example():
    text = read_reference()
    for name in MODULES:
        assert "```python" in section_of(text, 2, name), f"no example for {name}"


@pytest.mark.parametrize("module_name", MODULES)
def test_every_public_name_has_its_place(module_name):
    text = read_reference()
    module = importlib.import_module(module_name)
    module_section = section_of(text, 2, module_name)
    missing = []
    for name, members in public_names(module).items():
        if members is None:
            if not mentions(module_section, name):
                missing.append(name)
            continue
        class_section = section_of(module_section, 3, name)
        missing += [f"{name}.{member}" for member in members
                    if member not in SHARED_MEMBERS and not mentions(class_section, member)]
    assert missing == []
    assert public_names(module), "the proxy module offers nothing"


def test_shared_members_are_told_once_for_all():
    text = read_reference()
    [body] = [body for level, title, body in sections(text) if (level, title) == (2, "Using the modules")]
    assert all(mentions(body, member) for member in SHARED_MEMBERS)


@pytest.mark.parametrize("module_name", MODULES)
def test_every_extension_function_is_named_as_the_reference_says(module_name):
    # Class.method calls _Module.Class_method; new_Class, delete_Class,
    # Class_swigregister and Class_swiginit make and register the classes; a
    # module function keeps its name; a field F is read and written by
    # Class_F_get and Class_F_set.
    module = importlib.import_module(module_name)
    extension = importlib.import_module("_" + module_name)
    expected = set()
    for name, members in public_names(module).items():
        if members is None:
            expected.add(name)
            continue
        expected |= {f"new_{name}", f"delete_{name}", f"{name}_swigregister", f"{name}_swiginit"}
        for member in members:
            expected |= {f"{name}_{member}", f"{name}_{member}_get", f"{name}_{member}_set"}
    functions = {name for name, value in vars(extension).items() if callable(value) and not name.startswith("__")}
    assert functions and functions <= expected, sorted(functions - expected)
