"""After delete_<Class> a proxy no longer points at its object: a method then
gets the argument-1 error and a second delete does nothing."""
import pytest

from scripts import describe, run_script

# (proxy module, class, a method call on the object, its binding function)
CLASSES = [
    ("FilmWriter", "CMovieMaker", "setDuration(1.0)", "CMovieMaker_setDuration"),
    ("SoundDeck", "AudioBox", "GetPos()", "AudioBox_GetPos"),
    ("LayerMixer", "LayerMixer", "Uninitialize()", "LayerMixer_Uninitialize"),
    ("HostProbe", "PyDeviceDetector", "GetACLineStatus()", "PyDeviceDetector_GetACLineStatus"),
    ("HostProbe", "PreventScreenSaver", None, None),
    ("HostProbe", "Cipher", "Encode(b'text')", "Cipher_Encode"),
    ("HostProbe", "Cipher2", "Encode(b'text')", "Cipher2_Encode"),
    ("CookieSweeper", "CookieSweeper", "SetCallback(None)", "CookieSweeper_SetCallback"),
    ("BindingProbe", "Widget", "Address()", "Widget_Address"),
]


@pytest.mark.parametrize("module,cls,method,function", CLASSES, ids=[c[1] for c in CLASSES])
def test_use_after_delete_and_double_delete(tmp_path, module, cls, method, function):
    lines = [
        f"import {module}, _{module} as raw",
        f"obj = {module}.{cls}()",
        f"raw.delete_{cls}(obj)",
        f"raw.delete_{cls}(obj)",
    ]
    if method:
        lines += ["try:", f"    obj.{method}", "except TypeError as error:", "    print(error)"]
    lines += [f"raw.delete_{cls}(obj.this)", "del obj", "print('finished', flush=True)"]
    done = run_script("\n".join(lines), QVX_CookieStore=str(tmp_path / "cookies.sqlite"), DISPLAY=None)
    expected = f"in method '{function}', argument 1 of type '{cls} *'\n" if method else ""
    assert done.returncode == 0 and done.stdout == expected + "finished\n", describe(done)
