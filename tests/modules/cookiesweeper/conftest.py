import re
import sqlite3

import pytest

import CookieSweeper
import _CookieSweeper

# libsoup's cookie jar, the store WebKitGTK keeps.
SOUP_SCHEMA = (
    "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
    " expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)"
)
# Firefox's, with more columns and a uniqueness constraint.
FIREFOX_SCHEMA = (
    "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '',"
    " name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER,"
    " creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0,"
    " sameSite INTEGER DEFAULT 0, rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0,"
    " CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes))"
)


def make_store(path, hosts, journal_mode="delete", schema=SOUP_SCHEMA):
    """A cookie store with one cookie per host, named c0, c1, ..."""
    with sqlite3.connect(path) as db:
        db.execute(f"PRAGMA journal_mode={journal_mode}")
        db.execute(schema)
        db.executemany(
            "INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure, isHttpOnly)"
            " VALUES (?, ?, ?, '/', 2000000000, 0, 1)",
            [(f"c{i}", f"value{i}", host) for i, host in enumerate(hosts)],
        )
    db.close()


def hosts_in(path):
    db = sqlite3.connect(path)
    try:
        return [row[0] for row in db.execute("SELECT host FROM moz_cookies ORDER BY id")]
    finally:
        db.close()


def log_messages(captured):
    """The messages of the system log lines on standard error, without their
    time and process prefix."""
    return [m.group(1) for m in re.finditer(r"^\S+ \S+ \S+\[\d+:\d+\] (.*)$", captured, re.M)]


@pytest.fixture(autouse=True)
def isolated_store(tmp_path, monkeypatch):
    """Every test sweeps a store of its own, never the user's."""
    path = tmp_path / "store" / "cookies.sqlite"
    path.parent.mkdir()
    monkeypatch.setenv("QVX_CookieStore", str(path))
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    return path


@pytest.fixture
def sweeper():
    return CookieSweeper.CookieSweeper()


@pytest.fixture
def sweep(sweeper):
    def run(text, number=0):
        return sweeper.DeleteUrlCache(number, text)
    return run
