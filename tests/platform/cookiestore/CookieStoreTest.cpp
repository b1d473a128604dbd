/*
 * Runs the cookie store against real SQLite files in a temporary folder made afresh for each test.
 * The fixture builds the table, the store takes a Snapshot and may then be given row ids from it
 * to delete, and a second connection plays the web view, holding locks in the store's way or
 * reading back what is left. Failure cases check the error text, and several also that the data is
 * unchanged. The last group puts another file at the path in the middle of a sweep and examines
 * both files afterwards.
 */
#include "platform/cookiestore/CookieStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An SQLite connection of the test's own, standing for the web view.
class Connection {
public:
    explicit Connection(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    // Closing rolls back a transaction that is still open.
    ~Connection() { sqlite3_close(db_); }
    // A failed assertion leaves only this method, and the calling test goes on. message stays null
    // on success.
    void exec(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message << " in " << sql;
    }
    std::vector<std::pair<std::string, std::string>> rows() {
        std::vector<std::pair<std::string, std::string>> result;
        sqlite3_stmt* select = nullptr;
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT name, host FROM moz_cookies ORDER BY id", -1, &select, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(select) == SQLITE_ROW)
            result.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                                reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
        // Ends the read. Inside an explicit BEGIN the shared lock nevertheless stays until COMMIT,
        // which the tests with a blocking reader depend on.
        sqlite3_finalize(select);
        return result;
    }

    template <typename Each>
    void each(const std::string& sql, Each each) {
        // Inside the body the parameter hides the method of the same name, so the loop calls the
        // callback and does not recurse.
        sqlite3_stmt* select = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &select, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW) each(select);
        // Any other code means the rows ended early, for instance on a lock or a damaged page.
        EXPECT_EQ(step, SQLITE_DONE) << sqlite3_errmsg(db_) << " in " << sql;
        sqlite3_finalize(select);
    }

private:
    sqlite3* db_ = nullptr;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CookieStoreTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cookiestore-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Only the name is set here; the file does not exist until a test creates it.
        path_ = dir_ + "/cookies.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The table as libsoup's cookie jar makes it.
    void makeStore(const std::vector<std::pair<std::string, std::string>>& cookies) {
        Connection db(path_);
        db.exec("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
                " expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)");
        // The text is joined straight into the SQL, so names and hosts must not contain a single
        // quote.
        for (const auto& [name, host] : cookies)
            db.exec("INSERT INTO moz_cookies (name, value, host, path) VALUES ('" + name + "', 'v', '" + host +
                    "', '/')");
    }

    std::string dir_;
    std::string path_;
};

TEST_F(CookieStoreTest, SnapshotReadsEveryCookieInRowOrder) {
    makeStore({{"sid", ".example.com"}, {"pref", "www.example.org"}, {"x", ".other.net"}});
    platform::CookieStore store(path_);
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    ASSERT_TRUE(store.Snapshot(cookies, error)) << error;
    ASSERT_EQ(cookies.size(), 3u);
    // An INTEGER PRIMARY KEY left out of the insert is numbered from 1 in a new table, so the
    // three rows have ids 1 to 3.
    EXPECT_EQ(cookies[0].rowId, 1);
    EXPECT_EQ(cookies[0].domain, ".example.com");
    EXPECT_EQ(cookies[1].domain, "www.example.org");
    EXPECT_EQ(cookies[2].rowId, 3);
    EXPECT_EQ(cookies[2].domain, ".other.net");
}

TEST_F(CookieStoreTest, DeletesExactlyTheRowsNamed) {
    makeStore({{"a", ".one.com"}, {"b", ".two.com"}, {"c", ".three.com"}, {"d", ".four.com"}});
    {
        platform::CookieStore store(path_);
        std::vector<platform::StoredCookie> cookies;
        std::string error;
        ASSERT_TRUE(store.Snapshot(cookies, error)) << error;
        size_t deleted = 0;
        // Indexes 1 and 3 are rows 2 and 4, that is b and d, which leaves a and c.
        ASSERT_TRUE(store.DeleteRows({cookies[1].rowId, cookies[3].rowId}, deleted, error)) << error;
        EXPECT_EQ(deleted, 2u);
    }
    Connection db(path_);
    EXPECT_EQ(db.rows(), (std::vector<std::pair<std::string, std::string>>{{"a", ".one.com"}, {"c", ".three.com"}}));
}

TEST_F(CookieStoreTest, RowsNotCommittedAreKept) {
    makeStore({{"a", ".one.com"}});
    {
        // The store goes out of scope after the snapshot without DeleteRows being called, and that
        // must not cost any rows.
        platform::CookieStore store(path_);
        std::vector<platform::StoredCookie> cookies;
        std::string error;
        ASSERT_TRUE(store.Snapshot(cookies, error)) << error;
    }
    Connection db(path_);
    EXPECT_EQ(db.rows().size(), 1u);
}

TEST_F(CookieStoreTest, MissingFileIsAnEmptyStoreAndIsNotCreated) {
    platform::CookieStore store(path_);
    // Starts with a leftover entry to show that Snapshot clears the vector even when there is
    // nothing to read.
    std::vector<platform::StoredCookie> cookies{{7, "stale"}};
    std::string error;
    EXPECT_TRUE(store.Snapshot(cookies, error));
    EXPECT_TRUE(cookies.empty());
    // Covers side files such as a journal as well as the database itself.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CookieStoreTest, RelativeNameIsAFileNotAUri) {
    // As a URI, "file:c.sqlite?mode=rwc" would name (and create) c.sqlite.
    const std::string name = "file:c.sqlite?mode=rwc";
    std::string saved = fs::current_path();
    fs::current_path(dir_);
    // Absolute, so it starts with a slash and Connection opens it as a plain file; the store below
    // gets the bare name instead.
    path_ = dir_ + "/" + name;
    makeStore({{"a", ".one.com"}});
    platform::CookieStore store(name);
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    bool read = store.Snapshot(cookies, error);
    // Restored before the assertion, since a fatal failure would otherwise leave the process in a
    // folder that TearDown deletes.
    fs::current_path(saved);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(cookies.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ + "/c.sqlite"));
}

struct BadStore {
    const char* label;
    std::string contents;
    const char* reason;
};

// The fixture already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class CookieStoreBadFile : public CookieStoreTest, public testing::WithParamInterface<BadStore> {};

TEST_P(CookieStoreBadFile, FailsWithOneLineAndChangesNothing) {
    const BadStore& bad = GetParam();
    // This value is a marker, not file contents: it asks for a valid database that lacks the
    // cookie table.
    if (bad.contents == "no table") {
        Connection db(path_);
        db.exec("CREATE TABLE other (x)");
    } else {
        std::ofstream(path_, std::ios::binary) << bad.contents;
    }
    const std::string before = fileBytes(path_);
    {
        platform::CookieStore store(path_);
        std::vector<platform::StoredCookie> cookies;
        std::string error;
        EXPECT_FALSE(store.Snapshot(cookies, error));
        EXPECT_TRUE(cookies.empty());
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // Compared after the store's block has ended, so anything its closing might write is included.
    EXPECT_EQ(fileBytes(path_), before);
    // One entry means that no journal or log was left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The header case is 16 + 4080 = 4096 bytes; the explicit length keeps the zero that ends the
// signature, so the file begins as a real one does. SQLite takes an empty file for an empty
// database, hence the missing table as its reason.
INSTANTIATE_TEST_SUITE_P(
    Files, CookieStoreBadFile,
    testing::Values(BadStore{"text", std::string(5000, 'x'), "file is not a database"},
                    BadStore{"header", std::string("SQLite format 3\0", 16) + std::string(4080, '\xff'),
                             "file is not a database"},
                    BadStore{"empty", std::string(), "no such table: moz_cookies"},
                    BadStore{"otherdb", "no table", "no such table: moz_cookies"}),
    [](const testing::TestParamInfo<BadStore>& info) { return std::string(info.param.label); });

TEST_F(CookieStoreTest, FolderIsNotAStore) {
    fs::create_directory(path_);
    platform::CookieStore store(path_);
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    EXPECT_FALSE(store.Snapshot(cookies, error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
}

TEST_F(CookieStoreTest, WriterHoldingTheLockPastTheTimeoutFailsTheSnapshot) {
    makeStore({{"a", ".one.com"}});
    Connection webView(path_);
    // Takes the write lock at once. In the default rollback journal mode that still lets plain
    // readers in, so the failure expected below means that Snapshot needs the write lock too.
    webView.exec("BEGIN IMMEDIATE");
    webView.exec("INSERT INTO moz_cookies (name, host) VALUES ('b', '.two.com')");
    // A timeout of 50 ms keeps the test short.
    platform::CookieStore store(path_, 50);
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    EXPECT_FALSE(store.Snapshot(cookies, error));
    EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
    webView.exec("COMMIT");
    EXPECT_EQ(webView.rows().size(), 2u);
}

TEST_F(CookieStoreTest, WaitsForABusyStoreInThePausesItWasGiven) {
    makeStore({{"a", ".one.com"}});
    Connection webView(path_);
    webView.exec("BEGIN IMMEDIATE");
    webView.exec("INSERT INTO moz_cookies (name, host) VALUES ('b', '.two.com')");
    // The writer finishes during the third pause, as another thread would
    // while this one sleeps.
    int pauses = 0;
    // The callback replaces the real sleep, so the test takes no time and decides exactly when the
    // lock goes. It runs on this thread, inside Snapshot.
    platform::CookieStore store(path_, 5000, [&](std::chrono::milliseconds length) {
        EXPECT_GT(length.count(), 0);
        EXPECT_LE(length.count(), 100);
        if (++pauses == 3) webView.exec("COMMIT");
    });
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    ASSERT_TRUE(store.Snapshot(cookies, error)) << error;
    // Two more attempts fail after the first, and the one after the third pause succeeds. The
    // second cookie is the row the writer committed in that pause.
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(cookies.size(), 2u);
}

TEST_F(CookieStoreTest, PausesStopAtTheTimeout) {
    makeStore({{"a", ".one.com"}});
    Connection webView(path_);
    webView.exec("BEGIN IMMEDIATE");
    std::chrono::milliseconds paused{0};
    // Really sleeps, so the time that passes matches the pauses asked for.
    platform::CookieStore store(path_, 200, [&](std::chrono::milliseconds length) {
        paused += length;
        std::this_thread::sleep_for(length);
    });
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    EXPECT_FALSE(store.Snapshot(cookies, error));
    EXPECT_NE(error.find("database is locked"), std::string::npos) << error;
    // The pauses may not add up to more than the 200 ms timeout, and must use at least half of it,
    // so giving up early fails too.
    EXPECT_LE(paused.count(), 200);
    EXPECT_GE(paused.count(), 100);
    webView.exec("COMMIT");
}

TEST_F(CookieStoreTest, ReaderBlockingTheCommitPastTheTimeoutRollsBack) {
    makeStore({{"a", ".one.com"}, {"b", ".two.com"}});
    platform::CookieStore store(path_, 50);
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    ASSERT_TRUE(store.Snapshot(cookies, error)) << error;

    // A reader in the middle of a read transaction keeps the commit from
    // getting its exclusive lock.
    Connection reader(path_);
    // A plain BEGIN takes no lock yet; the shared lock comes with the first read, on the next
    // line.
    reader.exec("BEGIN");
    EXPECT_EQ(reader.rows().size(), 2u);
    // A value that cannot be right, so that the 0 below must have been written by DeleteRows.
    size_t deleted = 7;
    EXPECT_FALSE(store.DeleteRows({cookies[0].rowId}, deleted, error));
    EXPECT_EQ(deleted, 0u);
    EXPECT_NE(error.find("cannot commit"), std::string::npos) << error;
    reader.exec("COMMIT");
    // The first row was deleted inside the transaction, so seeing both rows again shows the
    // rollback.
    EXPECT_EQ(reader.rows().size(), 2u);
}


// Another process renames a store of its own over the path while a sweep
// runs. The sweep's connection still has the old file open: a commit would
// go to a file nobody opens again, or, with a write-ahead log, into the log
// at the path, which the next opener replays onto the new file.
enum class ReplacedWhen {
    BeforeDeleting,            // between the snapshot and the deletions
    WhileTheCommitWaits,       // while a reader keeps the commit from its lock
};

struct ReplacedCase {
    const char* label;
    const char* journalMode;
    ReplacedWhen when;
    const char* reason;  // what the error says
};

class CookieStoreReplaced : public CookieStoreTest, public testing::WithParamInterface<ReplacedCase> {
protected:
    // The connection closes on return. For a write-ahead log the last close copies the log into
    // the database and removes it, so the file can be renamed on its own.
    void makeStoreAt(const std::string& path, const std::string& prefix, int count) {
        Connection db(path);
        // Must run before BEGIN, because SQLite does not switch to or from a write-ahead log
        // inside a transaction.
        db.exec(std::string("PRAGMA journal_mode=") + GetParam().journalMode);
        db.exec("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
                " expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)");
        // One transaction for all the inserts; otherwise each row would be a commit of its own,
        // 2000 of them for the old store.
        db.exec("BEGIN");
        for (int i = 0; i < count; ++i)
            db.exec("INSERT INTO moz_cookies (name, value, host, path) VALUES ('" + prefix + std::to_string(i) +
                    "', '" + std::string(size_t(40 + i % 50), 'v') + "', '." + prefix + std::to_string(i) +
                    ".tracker.example', '/')");
        db.exec("COMMIT");
    }

    // Gives "ok" for a sound database, and otherwise the problems run together in one string.
    static std::string integrity(Connection& db) {
        std::string result;
        db.each("PRAGMA integrity_check", [&](sqlite3_stmt* row) {
            result += reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
        });
        return result;
    }
};

TEST_P(CookieStoreReplaced, RollsBackAndLeavesTheNewStoreAsItWas) {
    // The two stores differ in size and layout, so that pages of one written
    // onto the other show.
    makeStoreAt(path_, "old", 2000);
    const std::string replacement = dir_ + "/replacement.sqlite";
    makeStoreAt(replacement, "new", 300);
    std::vector<std::pair<std::string, std::string>> replacementRows;
    {
        Connection db(replacement);
        replacementRows = db.rows();
    }
    // A second name for the old file, to see afterwards what became of it.
    const std::string oldFile = dir_ + "/old.sqlite";
    // A hard link keeps the old file reachable after the rename takes its first name away.
    ASSERT_EQ(link(path_.c_str(), oldFile.c_str()), 0);
    auto replace = [&] { ASSERT_EQ(rename(replacement.c_str(), path_.c_str()), 0); };

    // reader and replaced are declared before store because its callback refers to them, and
    // locals are destroyed in reverse order.
    std::unique_ptr<Connection> reader;
    bool replaced = false;
    std::optional<platform::CookieStore> store;
    store.emplace(path_, 5000, [&](std::chrono::milliseconds) {
        // Acts once, and only when a reader exists, so pauses during the snapshot or in the
        // BeforeDeleting cases change nothing. The swap comes before the reader's COMMIT, so the
        // new file is in place by the time the waiting commit can get its lock.
        if (reader && !replaced) {
            replace();
            replaced = true;
            reader->exec("COMMIT");
        }
    });
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    ASSERT_TRUE(store->Snapshot(cookies, error)) << error;
    ASSERT_EQ(cookies.size(), 2000u);
    std::vector<int64_t> all;
    for (const platform::StoredCookie& cookie : cookies) all.push_back(cookie.rowId);

    if (GetParam().when == ReplacedWhen::BeforeDeleting) {
        replace();
        replaced = true;
    } else {
        // Opened after the snapshot and before the swap, so it holds its shared lock on the old
        // file, the one the store will commit to.
        reader = std::make_unique<Connection>(path_);
        reader->exec("BEGIN");
        ASSERT_EQ(reader->rows().size(), 2000u);
    }
    size_t deleted = 7;
    EXPECT_FALSE(store->DeleteRows(all, deleted, error)) << "the sweep reported " << deleted << " deletions";
    EXPECT_TRUE(replaced);
    EXPECT_EQ(deleted, 0u);
    // Position 0: the message must begin with the path.
    EXPECT_EQ(error.find(path_), 0u) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Both connections are closed before the files are examined, so whatever closing writes is
    // checked as well.
    reader.reset();
    store.reset();

    // Opening the path would replay a log left beside it, so stray pages would show up in the
    // integrity check or the rows.
    Connection atPath(path_);
    EXPECT_EQ(integrity(atPath), "ok");
    EXPECT_EQ(atPath.rows(), replacementRows);
    Connection old(oldFile);
    EXPECT_EQ(integrity(old), "ok");
    EXPECT_EQ(old.rows().size(), 2000u);
}

// The waiting commit has no write-ahead log case, since in that mode readers do not hold up a
// commit.
INSTANTIATE_TEST_SUITE_P(
    Moments, CookieStoreReplaced,
    testing::Values(
        // SQLite itself refuses to start a rollback journal for a file that moved.
        ReplacedCase{"RollbackJournalBeforeDeleting", "delete", ReplacedWhen::BeforeDeleting,
                     "cannot delete: attempt to write a readonly database"},
        ReplacedCase{"RollbackJournalWhileTheCommitWaits", "delete", ReplacedWhen::WhileTheCommitWaits,
                     "cannot commit: another file was put in its place during the sweep"},
        ReplacedCase{"WriteAheadLogBeforeDeleting", "wal", ReplacedWhen::BeforeDeleting,
                     "cannot commit: another file was put in its place during the sweep"}),
    [](const testing::TestParamInfo<ReplacedCase>& info) { return std::string(info.param.label); });

}  // namespace
