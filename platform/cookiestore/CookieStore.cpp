#include "platform/cookiestore/CookieStore.h"

#include <errno.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <thread>

namespace platform {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool fileIsMissing(const std::string& path) {
    struct stat info {};
    return path.empty() || (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR));
}

// SQLite reads a name that begins with "file:" as a URI, whose options could
// create files or change the open mode; a leading "./" keeps every relative
// path a plain file name.
std::string plainFileName(const std::string& path) {
    return path.front() == '/' ? path : "./" + path;
}

std::string columnBytes(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// SQLite's names for a row's id. A declared column of one of these names
// hides the id behind it (it then means that column), so the first name that
// no column has taken is the one that means the id.
constexpr const char* kRowIdNames[] = {"rowid", "_rowid_", "oid"};

// The name of the row id in moz_cookies: null when every name is a declared
// column; false when the columns cannot be read.
bool findRowIdName(sqlite3* db, const char** name) {
    *name = nullptr;
    sqlite3_stmt* raw = nullptr;
    // table_xinfo lists generated and hidden columns too: they hide the id as well.
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_xinfo('moz_cookies')", -1, &raw, nullptr) !=
        SQLITE_OK)
        return false;
    Statement columns(raw);
    bool taken[std::size(kRowIdNames)] = {};
    int step;
    while ((step = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const char* column = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0));
        for (size_t i = 0; column != nullptr && i < std::size(kRowIdNames); ++i)
            if (sqlite3_stricmp(column, kRowIdNames[i]) == 0) taken[i] = true;
    }
    if (step != SQLITE_DONE) return false;
    for (size_t i = 0; i < std::size(kRowIdNames) && *name == nullptr; ++i)
        if (!taken[i]) *name = kRowIdNames[i];
    return true;
}

// Short sleeps first, as SQLite's own busy timeout does, so that a lock
// held for a moment costs little; then steady ones.
constexpr int kBusyPausesMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

}  // namespace

CookieStore::CookieStore(std::string path, int busyTimeoutMs, BusyPause pause)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs), pause_(std::move(pause)) {
    if (!pause_) pause_ = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
}

int CookieStore::onBusy(void* self, int attempt) {
    auto* store = static_cast<CookieStore*>(self);
    auto now = std::chrono::steady_clock::now();
    if (attempt == 0) store->busySince_ = now;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - store->busySince_);
    std::chrono::milliseconds left = std::chrono::milliseconds(store->busyTimeoutMs_) - waited;
    if (left.count() <= 0) return 0;
    int step = kBusyPausesMs[std::min<size_t>(size_t(attempt), std::size(kBusyPausesMs) - 1)];
    store->pause_(std::min(left, std::chrono::milliseconds(step)));
    // A commit that waited for its lock writes as soon as it has it: a store
    // replaced meanwhile is not waited for.
    if (store->movedAway()) {
        store->movedAway_ = true;
        return 0;
    }
    return 1;
}

bool CookieStore::movedAway() {
    int moved = 0;
    return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

CookieStore::~CookieStore() {
    rollback();
    sqlite3_close(db_);
}

bool CookieStore::fail(const char* step, std::string& error) {
    const char* reason = movedAway_ ? "another file was put in its place during the sweep"
                         : db_      ? sqlite3_errmsg(db_)
                                    : "out of memory";
    error = path_ + ": " + step + ": " + reason;
    rollback();
    return false;
}

void CookieStore::rollback() {
    if (!inTransaction_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
}

bool CookieStore::Snapshot(std::vector<StoredCookie>& cookies, std::string& error) {
    cookies.clear();
    if (db_ == nullptr) {
        if (fileIsMissing(path_)) return true;
        // Read-write without create: a file that vanished since is not made anew.
        if (sqlite3_open_v2(plainFileName(path_).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            fail("cannot open", error);
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
        sqlite3_busy_handler(db_, &CookieStore::onBusy, this);
    }
    // The write lock is taken first, so that no other writer can change or
    // reuse a row between the snapshot and the deletions.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot lock", error);
    inTransaction_ = true;

    if (!findRowIdName(db_, &rowIdName_)) return fail("cannot read", error);
    if (rowIdName_ == nullptr) {
        error = path_ + ": not a cookie store: rowid, _rowid_ and oid are all columns, no name is left for the row id";
        rollback();
        return false;
    }
    const std::string query = std::string("SELECT ") + rowIdName_ + ", host FROM moz_cookies ORDER BY " + rowIdName_;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, query.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return fail("not a cookie store", error);
    Statement select(raw);
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        cookies.push_back({sqlite3_column_int64(select.get(), 0), columnBytes(select.get(), 1)});
    }
    if (step != SQLITE_DONE) {
        cookies.clear();
        return fail("cannot read", error);
    }
    return true;
}

bool CookieStore::DeleteRows(const std::vector<int64_t>& rowIds, size_t& deleted, std::string& error) {
    deleted = 0;
    if (rowIds.empty()) return true;
    if (!inTransaction_) {
        error = path_ + ": no snapshot to delete from";
        return false;
    }
    const std::string statement = std::string("DELETE FROM moz_cookies WHERE ") + rowIdName_ + " = ?1";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, statement.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return fail("cannot delete", error);
    Statement remove(raw);
    size_t count = 0;
    for (int64_t rowId : rowIds) {
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, rowId);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) return fail("cannot delete", error);
        count += static_cast<size_t>(sqlite3_changes(db_));
    }
    remove.reset();
    // The connection writes to the file it opened. Once another file is at
    // the path, a commit would go to one that nobody opens again or, with a
    // write-ahead log, into the log at the path, which the next opener would
    // replay onto the other file.
    if (movedAway()) {
        movedAway_ = true;
        return fail("cannot commit", error);
    }
    // A commit that cannot get its lock in time leaves the transaction open;
    // fail() rolls it back.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot commit", error);
    inTransaction_ = false;
    deleted = count;
    return true;
}

}  // namespace platform
