#!/usr/bin/env python3
"""CookieSweeper_DeleteUrlCache against Python's sqlite3 deleting the same
rows, on copies of one store in the same run.

    /usr/bin/python3 bench/cookiesweeper/sweep_bench.py [build-folder]

The store holds MATCHING cookies whose domain contains the search text and
OTHERS that do not, in libsoup's table (the one WebKitGTK keeps). Each run
sweeps a fresh copy of it. The sweep's log lines (one per deleted cookie) go
to a file, as a service's standard error would. The peers run in the same
interpreter: "by row id" reads every row id and domain, picks the matching
rows in Python and deletes them one by one by row id in one transaction,
as the sweep does; "one DELETE" leaves the matching to SQLite's LIKE.
"""
import os
import shutil
import sqlite3
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build")
sys.path.insert(0, os.path.join(build, "app", "Resources", "Python"))

import CookieSweeper  # noqa: E402

MATCHING = 100_000
OTHERS = 20_000
TEXT = "tracker"
REPEATS = 5
SCHEMA = ("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
          " expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)")


def make_template(path):
    with sqlite3.connect(path) as db:
        db.execute(SCHEMA)
        rows = []
        for i in range(MATCHING + OTHERS):
            host = f".ads{i}.TRACKER.example" if i % 6 else f".cdn.{i}.trackers.example"
            if i >= MATCHING:
                host = f".shop{i}.example.org"
            rows.append((f"c{i}", f"value{i}" * 4, host, "/", 2000000000 + i, i * 1000, i % 2, 1, 0))
        db.executemany("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, isSecure,"
                       " isHttpOnly, sameSite) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    db.close()


def remaining(path):
    db = sqlite3.connect(path)
    try:
        return db.execute("SELECT count(*) FROM moz_cookies").fetchone()[0]
    finally:
        db.close()


def ours(path, log_path):
    os.environ["QVX_CookieStore"] = path
    sweeper = CookieSweeper.CookieSweeper()
    saved = os.dup(2)
    log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(log, 2)
    try:
        start = time.perf_counter()
        result = sweeper.DeleteUrlCache(0, TEXT.encode())
        seconds = time.perf_counter() - start
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(log)
    with open(log_path, "rb") as lines:
        logged = sum(1 for line in lines if line.endswith(f"cookieName={TEXT}\n".encode()))
    if result != 1 or logged != MATCHING:
        sys.exit(f"the sweep answered {result} and logged {logged} lines")
    return seconds


def peer_by_row_id(path):
    start = time.perf_counter()
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    rows = [(rowid,) for rowid, host in db.execute("SELECT rowid, host FROM moz_cookies")
            if host is not None and TEXT in host.lower()]
    db.executemany("DELETE FROM moz_cookies WHERE rowid = ?", rows)
    db.execute("COMMIT")
    db.close()
    seconds = time.perf_counter() - start
    if len(rows) != MATCHING:
        sys.exit(f"the peer found {len(rows)} rows")
    return seconds


def peer_one_delete(path):
    start = time.perf_counter()
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    db.execute("DELETE FROM moz_cookies WHERE host LIKE ?", (f"%{TEXT}%",))
    db.execute("COMMIT")
    db.close()
    return time.perf_counter() - start


def main():
    folder = tempfile.mkdtemp(prefix="sweep-bench-")
    try:
        template = os.path.join(folder, "template.sqlite")
        make_template(template)
        store = os.path.join(folder, "cookies.sqlite")
        log_path = os.path.join(folder, "stderr.log")
        best = {"ours": float("inf"), "by row id": float("inf"), "one DELETE": float("inf")}
        runs = {"ours": lambda: ours(store, log_path), "by row id": lambda: peer_by_row_id(store),
                "one DELETE": lambda: peer_one_delete(store)}
        for _ in range(REPEATS):
            for label, run in runs.items():
                shutil.copyfile(template, store)
                best[label] = min(best[label], run())
                if remaining(store) != OTHERS:
                    sys.exit(f"{label} left {remaining(store)} rows")
        print(f"peer: Python {sys.version.split()[0]} sqlite3 (SQLite {sqlite3.sqlite_version})")
        print(f"store: {MATCHING} matching and {OTHERS} other cookies; best of {REPEATS}")
        print(f"{'sweep':<28}{'seconds':>9}{'ratio':>8}")
        print(f"{'CookieSweeper (ours)':<28}{best['ours']:>9.3f}{'':>8}")
        for label in ("by row id", "one DELETE"):
            print(f"{'sqlite3, ' + label:<28}{best[label]:>9.3f}{best['ours'] / best[label]:>7.2f}x")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
