import os
import sqlite3
import subprocess
import sys

import pytest

from conftest import FIREFOX_SCHEMA, hosts_in, log_messages, make_store

HOSTS = [".example.com", "www.Example.org", ".other.net", "(NULL).odd.test", "shop.sample.example.net"]


@pytest.mark.parametrize(
    "text, result, deleted, logged",
    [
        pytest.param(b"", 0, [], [], id="empty text"),
        pytest.param(None, 1, ["(NULL).odd.test"], ["cookieName=(null)"], id="no text reads as (null)"),
        pytest.param(b"EXAMPLE", 1, [".example.com", "www.Example.org", "shop.sample.example.net"],
                     ["cookieName=EXAMPLE"] * 3, id="another letter case"),
        pytest.param(b"ampl", 1, [".example.com", "www.Example.org", "shop.sample.example.net"],
                     ["cookieName=ampl"] * 3, id="middle of a label"),
        pytest.param(b"e.exa", 1, ["shop.sample.example.net"], ["cookieName=e.exa"], id="across labels"),
        pytest.param("OTHER.NET", 1, [".other.net"], ["cookieName=OTHER.NET"], id="str text"),
        pytest.param(b".other.net", 1, [".other.net"], ["cookieName=.other.net"], id="whole domain"),
        pytest.param(b"example.co.uk", 0, [], [], id="nowhere"),
        pytest.param(b"\xffexample", 0, [], [], id="bytes that are not UTF-8"),
    ],
)
def test_deletes_the_cookies_whose_domain_contains_the_text(isolated_store, sweep, capfd, text, result, deleted,
                                                            logged):
    make_store(isolated_store, HOSTS)
    answer = sweep(text)
    assert type(answer) is int and answer == result
    assert hosts_in(isolated_store) == [h for h in HOSTS if h not in deleted]
    assert log_messages(capfd.readouterr().err) == logged


def test_second_call_finds_nothing(isolated_store, sweep, capfd):
    make_store(isolated_store, HOSTS)
    assert sweep(b"example") == 1
    capfd.readouterr()
    assert sweep(b"example") == 0
    assert log_messages(capfd.readouterr().err) == []
    assert hosts_in(isolated_store) == [".other.net", "(NULL).odd.test"]


@pytest.mark.parametrize("number", [0, 1, -1, 2147483647, -2147483648, True])
def test_argument_2_changes_nothing(isolated_store, sweep, number):
    make_store(isolated_store, HOSTS)
    assert sweep(b"other", number) == 1
    assert ".other.net" not in hosts_in(isolated_store)


@pytest.mark.parametrize(
    "number, error",
    [(2147483648, OverflowError), (-2147483649, OverflowError), (2**63 - 1, OverflowError),
     (2**64, TypeError), (1.5, TypeError), ("1", TypeError), (None, TypeError)],
)
def test_argument_2_out_of_range_deletes_nothing(isolated_store, sweep, capfd, number, error):
    make_store(isolated_store, HOSTS)
    with pytest.raises(error) as raised:
        sweep(b"other", number)
    assert str(raised.value) == "in method 'CookieSweeper_DeleteUrlCache', argument 2 of type 'int'"
    assert hosts_in(isolated_store) == HOSTS
    assert log_messages(capfd.readouterr().err) == []


@pytest.mark.parametrize(
    "domain, text, found",
    [
        (".bücher.example", "BÜCHER", True),
        (".BÜCHER.example", "bücher".encode(), True),
        (".σοφίας.example", "ΣΟΦΊΑΣ", True),   # final sigma and capital sigma fold alike
        (".straße.example", "STRAẞE", True),   # capital sharp s folds to ß
        (".straße.example", "STRASSE", False),  # only full case folding makes ß two letters
        (".москва.example", "МОСКВА", True),
        (".istanbul.example", "İSTANBUL", False),  # dotted capital I has no simple folding
    ],
)
def test_non_ascii_domains_compare_by_simple_case_folding(isolated_store, sweep, capfd, domain, text, found):
    make_store(isolated_store, [domain, ".example.com"])
    assert sweep(text) == int(found)
    assert hosts_in(isolated_store) == ([] if found else [domain]) + [".example.com"]
    shown = text if isinstance(text, str) else text.decode()
    assert log_messages(capfd.readouterr().err) == ([f"cookieName={shown}"] if found else [])


def test_large_store_loses_only_the_matching_rows(isolated_store, sweep, capfd):
    labels = ["Tracker", "news", "tRaCkErS", "shop", "mail", "BÜCHER-tracker", "video"]
    hosts = [f".{labels[i % len(labels)].lower() if i % 2 else labels[i % len(labels)]}{i}.example" for i in range(3000)]
    make_store(isolated_store, [], schema=FIREFOX_SCHEMA)
    with sqlite3.connect(isolated_store) as db:
        db.executemany(
            "INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed,"
            " creationTime, isSecure, isHttpOnly) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            [("^userContextId=1" if i % 3 == 0 else "", f"n{i}",
              bytes([i % 256, 0, 255]) if i % 5 == 0 else (None if i % 11 == 0 else f"v{i}\u00e9"),
              host, "/p" if i % 2 else "/", 1700000000 + i, i * 1000003, i * 7, i % 2, (i + 1) % 2)
             for i, host in enumerate(hosts)],
        )
    db.close()

    def rows():
        db = sqlite3.connect(isolated_store)
        try:
            # Type and bytes of every column, so that nothing can pass as equal by conversion.
            columns = [c[1] for c in db.execute("PRAGMA table_info(moz_cookies)")]
            select = ", ".join(f"typeof({c}), hex({c})" for c in columns)
            return {row[1]: row for row in db.execute(f"SELECT {select} FROM moz_cookies ORDER BY id")}
        finally:
            db.close()

    before = rows()
    matching = [h for h in hosts if "tracker" in h.lower()]
    assert 0 < len(matching) < len(hosts)

    assert sweep(b"TRACKER") == 1
    after = rows()
    assert hosts_in(isolated_store) == [h for h in hosts if h not in matching]
    assert after == {key: row for key, row in before.items() if key in after}
    assert len(after) == len(hosts) - len(matching)
    assert log_messages(capfd.readouterr().err) == ["cookieName=TRACKER"] * len(matching)


def test_missing_store_is_empty_and_is_not_created(isolated_store, sweep, capfd):
    assert sweep(b"example") == 0
    assert sweep(None) == 0
    assert not os.listdir(isolated_store.parent)
    assert log_messages(capfd.readouterr().err) == []


def test_missing_folder_is_an_empty_store(tmp_path, monkeypatch, sweep):
    monkeypatch.setenv("QVX_CookieStore", str(tmp_path / "none" / "cookies.sqlite"))
    assert sweep(b"example") == 0
    assert not (tmp_path / "none").exists()


@pytest.mark.parametrize(
    "contents, reason",
    [
        (b"this is no database\n" * 300, "file is not a database"),
        (b"SQLite format 3\x00" + b"\xff" * 4080, "file is not a database"),
        (b"", "no such table: moz_cookies"),
    ],
    ids=["text", "broken header", "empty file"],
)
def test_corrupt_store_answers_0_logs_one_line_and_changes_nothing(isolated_store, sweep, capfd, contents, reason):
    isolated_store.write_bytes(contents)
    assert sweep(b"example") == 0
    assert isolated_store.read_bytes() == contents
    assert os.listdir(isolated_store.parent) == [isolated_store.name]
    messages = log_messages(capfd.readouterr().err)
    assert len(messages) == 1
    assert messages[0].startswith(f"DeleteUrlCache: cookie store left unchanged: {isolated_store}: ")
    assert messages[0].endswith(reason)


def test_store_of_another_kind_changes_nothing(isolated_store, sweep, capfd):
    with sqlite3.connect(isolated_store) as db:
        db.execute("CREATE TABLE cookies (host TEXT)")
        db.execute("INSERT INTO cookies VALUES ('.example.com')")
    db.close()
    before = isolated_store.read_bytes()
    assert sweep(b"example") == 0
    assert isolated_store.read_bytes() == before
    assert len(log_messages(capfd.readouterr().err)) == 1


def make_store_declaring(path, columns, hosts):
    """A store whose moz_cookies declares columns named like the row id, each
    holding 5 in every row."""
    declared = "".join(f"{column} INTEGER, " for column in columns)
    with sqlite3.connect(path) as db:
        db.execute(f"CREATE TABLE moz_cookies ({declared}name TEXT, value TEXT, host TEXT, path TEXT)")
        db.executemany("INSERT INTO moz_cookies (name, value, host, path) VALUES (?, 'v', ?, '/')",
                       [(f"c{i}", host) for i, host in enumerate(hosts)])
        for column in columns:
            db.execute(f"UPDATE moz_cookies SET {column} = 5")
    db.close()


@pytest.mark.parametrize("columns", [["rowid"], ["RowID"], ["rowid", "_rowid_"], ["rowid", "oid"],
                                     ["_rowid_", "oid"]])
def test_columns_named_like_the_row_id_do_not_stand_for_it(isolated_store, sweep, capfd, columns):
    make_store_declaring(isolated_store, columns, [".keep.example.net", ".gone.example.com", ".stay.example.org"])
    assert sweep(b"GONE") == 1
    db = sqlite3.connect(isolated_store)
    try:
        assert db.execute("SELECT name, host FROM moz_cookies ORDER BY name").fetchall() == [
            ("c0", ".keep.example.net"), ("c2", ".stay.example.org")]
    finally:
        db.close()
    assert log_messages(capfd.readouterr().err) == ["cookieName=GONE"]


def test_store_whose_row_id_has_no_name_left_changes_nothing(isolated_store, sweep, capfd):
    make_store_declaring(isolated_store, ["oid", "_ROWID_", "rowid"], [".gone.example.com", ".keep.example.net"])
    before = isolated_store.read_bytes()
    assert sweep(b"gone") == 0
    assert isolated_store.read_bytes() == before
    messages = log_messages(capfd.readouterr().err)
    assert len(messages) == 1
    assert messages[0].startswith(f"DeleteUrlCache: cookie store left unchanged: {isolated_store}: ")


# A second connection, as the web view's, in a process of its own: it takes
# the write lock, adds a cookie, says "locked", and commits once it has read
# a line (or after HOLD seconds).
HOLDER = r"""
import sqlite3, sys, select
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
db.execute("INSERT INTO moz_cookies (name, host) VALUES ('late', '.late.example.com')")
print("locked", flush=True)
select.select([sys.stdin], [], [], float(sys.argv[2]))
db.execute("COMMIT")
print("committed", flush=True)
"""


def hold_lock(path, seconds):
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(path), str(seconds)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "locked\n"
    return holder


@pytest.mark.parametrize("journal_mode", ["delete", "wal"])
def test_store_locked_for_a_moment_is_waited_for(isolated_store, sweep, capfd, journal_mode):
    make_store(isolated_store, HOSTS, journal_mode)
    holder = hold_lock(isolated_store, 0.3)
    try:
        # The holder's own cookie can only be seen, and so deleted, once the
        # lock was given up: the sweep waited for it.
        assert sweep(b"example.com") == 1
    finally:
        holder.stdin.close()
        assert holder.wait(timeout=30) == 0
    assert holder.stdout.read() == "committed\n"
    assert hosts_in(isolated_store) == [h for h in HOSTS if "example.com" not in h.lower()]
    assert log_messages(capfd.readouterr().err) == ["cookieName=example.com"] * 2


def test_store_locked_past_the_timeout_changes_nothing(isolated_store, sweep, capfd):
    make_store(isolated_store, HOSTS)
    holder = hold_lock(isolated_store, 60)
    try:
        assert sweep(b"example") == 0
    finally:
        holder.stdin.write("release\n")
        holder.stdin.close()
        assert holder.wait(timeout=30) == 0
    assert hosts_in(isolated_store) == HOSTS + [".late.example.com"]
    messages = log_messages(capfd.readouterr().err)
    assert messages == [f"DeleteUrlCache: cookie store left unchanged: {isolated_store}: cannot lock: database is locked"]


def test_default_store_is_in_the_user_data_directory(tmp_path, monkeypatch, sweep):
    monkeypatch.delenv("QVX_CookieStore")
    store = tmp_path / "data" / "Vellum" / "cookies.sqlite"
    store.parent.mkdir(parents=True)
    make_store(store, HOSTS)
    assert sweep(b"other") == 1
    assert ".other.net" not in hosts_in(store)


def test_log_lines_reach_standard_error_of_a_script(isolated_store):
    make_store(isolated_store, [".a.example", ".b.example", ".c.test"])
    script = "import CookieSweeper; print(CookieSweeper.CookieSweeper().DeleteUrlCache(0, b'EXAMPLE'))"
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    assert run.stdout == "1\n"
    assert log_messages(run.stderr) == ["cookieName=EXAMPLE"] * 2


def test_writer_thread_of_the_same_process_finishes_while_the_sweep_waits(isolated_store, sweep, capfd):
    """The sweep waits for the store without the interpreter lock, so a
    thread of this process that holds the store's write lock can commit."""
    import threading
    import time

    make_store(isolated_store, HOSTS)
    locked = threading.Event()
    failures = []

    def writer():
        try:
            db = sqlite3.connect(isolated_store, isolation_level=None, check_same_thread=False)
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT INTO moz_cookies (name, host) VALUES ('late', '.late.example.com')")
            locked.set()
            time.sleep(0.3)
            db.execute("COMMIT")
            db.close()
        except Exception as error:  # reported by the test below
            failures.append(error)
            locked.set()

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        assert locked.wait(timeout=30)
        # The writer's own cookie is only there to delete once it committed.
        assert sweep(b"example.com") == 1
    finally:
        thread.join(timeout=30)
    assert not thread.is_alive() and failures == []
    assert hosts_in(isolated_store) == [h for h in HOSTS if "example.com" not in h.lower()]
    assert log_messages(capfd.readouterr().err) == ["cookieName=example.com"] * 2


NOTHING_MATCHES = [pytest.param(b"", id="empty text"), pytest.param(b"\xffexample", id="not UTF-8"),
                   pytest.param(b"\xc3", id="cut UTF-8 sequence")]


@pytest.mark.parametrize("text", NOTHING_MATCHES)
def test_text_that_matches_nothing_leaves_a_locked_store_alone(isolated_store, sweep, capfd, text):
    make_store(isolated_store, HOSTS)
    holder = hold_lock(isolated_store, 60)
    try:
        assert sweep(text) == 0
    finally:
        holder.stdin.write("release\n")
        holder.stdin.close()
        assert holder.wait(timeout=30) == 0
    assert log_messages(capfd.readouterr().err) == []
    assert hosts_in(isolated_store) == HOSTS + [".late.example.com"]


@pytest.mark.parametrize("text", NOTHING_MATCHES)
def test_text_that_matches_nothing_does_not_open_the_store(isolated_store, sweep, capfd, text):
    contents = b"this is no database\n" * 300
    isolated_store.write_bytes(contents)
    assert sweep(text) == 0
    assert log_messages(capfd.readouterr().err) == []
    assert isolated_store.read_bytes() == contents
    assert os.listdir(isolated_store.parent) == [isolated_store.name]


def test_many_deleted_cookies_do_not_try_the_system_log_daemon_once_each(isolated_store, tmp_path):
    """One log line per deleted cookie, but no attempt to reach the log
    daemon per line: the connections to it are counted with strace."""
    import shutil

    if shutil.which("strace") is None:
        pytest.skip("needs strace (Debian package strace)")
    count = 2000
    make_store(isolated_store, [f".t{i}.tracker.example" for i in range(count)] + [".other.net"])
    trace = tmp_path / "trace"
    script = "import CookieSweeper; print(CookieSweeper.CookieSweeper().DeleteUrlCache(0, b'tracker'))"
    run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=connect", "-o", str(trace), sys.executable, "-c", script],
                         capture_output=True, text=True, timeout=120, env=dict(os.environ))
    if run.returncode != 0 and "ptrace" in run.stderr:
        pytest.skip(f"needs leave to trace a process (ptrace): {run.stderr.strip()}")
    assert run.returncode == 0, run.stderr
    assert run.stdout == "1\n"
    assert log_messages(run.stderr) == ["cookieName=tracker"] * count
    attempts = [line for line in trace.read_text().splitlines() if "/dev/log" in line]
    assert len(attempts) <= 3, attempts[:5]


# Another process renames a store of its own over the path while a sweep
# waits for it: it holds the store the sweep opened (a read in a rollback
# journal keeps the commit waiting, a write in a write-ahead log keeps the
# sweep from starting), renames once the sweep has the file open, and lets
# go. The file's locks show where the sweep is: the commit's pending byte,
# or the shared lock every connection takes on the log's index.
REPLACER = r"""
import fcntl, os, sqlite3, struct, sys, time
path, replacement, mode = sys.argv[1:4]
db = sqlite3.connect(path, isolation_level=None)
if mode == "wal":
    db.execute("BEGIN IMMEDIATE")
    watched, offset = path + "-shm", 128
else:
    db.execute("BEGIN")
    db.execute("SELECT count(*) FROM moz_cookies").fetchone()
    watched, offset = path, 0x40000000
# Kept open until the end: closing a descriptor of a file drops every lock
# this process holds on it, the connection's included.
fd = os.open(watched, os.O_RDONLY)
print("holding", flush=True)
query = struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, offset, 1, 0)
while struct.unpack("hhqqi", fcntl.fcntl(fd, fcntl.F_GETLK, query))[0] == fcntl.F_UNLCK:
    time.sleep(0.001)
os.rename(replacement, path)
db.execute("ROLLBACK")
db.close()
os.close(fd)
print("replaced", flush=True)
"""


@pytest.mark.parametrize("journal_mode", ["delete", "wal"])
def test_store_replaced_while_the_sweep_waits_is_left_alone(isolated_store, sweep, capfd, journal_mode):
    old_hosts = [f".old{i}.tracker.example" for i in range(400)]
    new_hosts = [f".new{i}.tracker.example" for i in range(150)]
    make_store(isolated_store, old_hosts, journal_mode)
    replacement = isolated_store.parent / "replacement.sqlite"
    make_store(replacement, new_hosts, journal_mode)
    old_file = isolated_store.parent / "old.sqlite"
    os.link(isolated_store, old_file)  # what becomes of the file the sweep opened

    replacer = subprocess.Popen([sys.executable, "-c", REPLACER, str(isolated_store), str(replacement), journal_mode],
                                stdout=subprocess.PIPE, text=True)
    try:
        assert replacer.stdout.readline() == "holding\n"
        answer = sweep(b"tracker")
    finally:
        assert replacer.wait(timeout=60) == 0
    assert replacer.stdout.read() == "replaced\n"

    assert answer == 0
    messages = log_messages(capfd.readouterr().err)
    assert len(messages) == 1, messages
    assert messages[0].startswith(f"DeleteUrlCache: cookie store left unchanged: {isolated_store}: ")
    assert messages[0].endswith("another file was put in its place during the sweep")
    for path, hosts in [(isolated_store, new_hosts), (old_file, old_hosts)]:
        db = sqlite3.connect(path)
        try:
            assert db.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        finally:
            db.close()
        assert hosts_in(path) == hosts
