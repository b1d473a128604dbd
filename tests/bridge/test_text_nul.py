"""Text with a NUL inside is refused by every text argument, rather than cut
short at the NUL."""
import sqlite3

import pytest

import _BindingProbe as raw


def error_text(function, position, declared):
    return f"in method '{function}', argument {position} of type '{declared}'"


@pytest.mark.parametrize("function,declared,value", [
    ("WideUnits", "WCHAR const *", "a\x00b"),
    ("WideUnits", "WCHAR const *", "\x00"),
    ("WideUnits", "WCHAR const *", b"a\x00b"),
    ("NarrowBytes", "char const *", b"a\x00b"),
    ("NarrowBytes", "char const *", b"ab\x00"),
    ("NarrowBytes", "char const *", "a\x00b"),
])
def test_probe_text_arguments_refuse_nul(function, declared, value):
    with pytest.raises(TypeError) as caught:
        getattr(raw, function)(value)
    assert str(caught.value) == error_text(function, 1, declared)


def test_text_without_nul_still_passes():
    assert raw.WideUnits("ab") == [0x61, 0x62]
    assert raw.NarrowBytes(b"ab") == b"ab"
    assert raw.WideUnits("") == [] and raw.NarrowBytes(b"") == b""


def make_cookie_store(path, hosts):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT,"
                   " path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER,"
                   " isHttpOnly INTEGER, sameSite INTEGER)")
        db.executemany("INSERT INTO moz_cookies (name, value, host, path, expiry) VALUES (?, 'v', ?, '/', 2000000000)",
                       [(f"c{i}", host) for i, host in enumerate(hosts)])
    db.close()


def test_cookie_search_text_with_nul_deletes_nothing(tmp_path, monkeypatch):
    import CookieSweeper

    store = tmp_path / "cookies.sqlite"
    hosts = [".tracker.com", "tracker.net", "example.org"]
    make_cookie_store(store, hosts)
    monkeypatch.setenv("QVX_CookieStore", str(store))
    sweeper = CookieSweeper.CookieSweeper()
    for text in (b"tracker\x00.evil", "tracker\x00.evil"):
        with pytest.raises(TypeError) as caught:
            sweeper.DeleteUrlCache(0, text)
        assert str(caught.value) == error_text("CookieSweeper_DeleteUrlCache", 3, "char const *")
    db = sqlite3.connect(store)
    assert [row[0] for row in db.execute("SELECT host FROM moz_cookies ORDER BY id")] == hosts
    db.close()


def film_writer():
    import FilmWriter
    return FilmWriter.CMovieMaker()


def sound_deck():
    import SoundDeck
    return SoundDeck.AudioBox()


def module_function(module, name):
    return getattr(__import__(module), name)


def device_detector():
    import HostProbe
    return HostProbe.PyDeviceDetector()


# (what is called, its binding function, the text's position, its declared type)
PATH_ARGUMENTS = [
    (lambda path: film_writer().initWithURL(path), "CMovieMaker_initWithURL", 2, "wchar_t const *"),
    (lambda path: sound_deck().Open(path), "AudioBox_Open", 2, "WCHAR const *"),
    (lambda path: sound_deck().CheckFile(path), "AudioBox_CheckFile", 2, "WCHAR const *"),
    (lambda path: module_function("_SoundDeck", "IsDRMProtected")(path), "IsDRMProtected", 1, "WCHAR const *"),
    (lambda path: device_detector().GetDriveFriendlyNameStr(path), "PyDeviceDetector_GetDriveFriendlyNameStr", 2,
     "WCHAR const *"),
    (lambda path: device_detector().CheckIsDVDOnHDD(path), "PyDeviceDetector_CheckIsDVDOnHDD", 2, "WCHAR const *"),
]


@pytest.mark.parametrize("call,function,position,declared", PATH_ARGUMENTS,
                         ids=[case[1] for case in PATH_ARGUMENTS])
def test_paths_with_nul_open_no_shorter_path(tmp_path, call, function, position, declared):
    shorter = tmp_path / "movie.mov"
    for path in (str(shorter) + "\x00.evil", (str(shorter) + "\x00.evil").encode()):
        with pytest.raises(TypeError) as caught:
            call(path)
        assert str(caught.value) == error_text(function, position, declared)
    assert list(tmp_path.iterdir()) == []
