// The user's shared HTTP cookie storage: an SQLite database in the Mozilla
// cookie format (table moz_cookies, one row per cookie, the cookie's domain
// in the host column), as Linux web views keep it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

// How long a call waits for a store that another connection is writing.
inline constexpr int kCookieStoreBusyTimeoutMs = 5000;

struct StoredCookie {
    int64_t rowId;       // the row's identity, for deleting exactly this row
    std::string domain;  // the host column, as stored
};

// Sleeps while the store is busy; the caller may hand in one that lets
// others run meanwhile.
using BusyPause = std::function<void(std::chrono::milliseconds)>;

// One sweep of the store. Snapshot takes the store's write lock and reads
// every cookie; the lock is kept until DeleteRows commits or the object goes
// (which rolls back), so the rows deleted are exactly the rows read, whatever
// other connections try meanwhile.
class CookieStore {
public:
    // `pause` does each short sleep while another connection holds a lock
    // that a step needs, up to `busyTimeoutMs` per step; by default a plain
    // sleep.
    explicit CookieStore(std::string path, int busyTimeoutMs = kCookieStoreBusyTimeoutMs, BusyPause pause = {});
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // Every cookie, in row order. A missing file is an empty store: true with
    // no cookies, and no file is created. False with `error` (one line) when
    // the file cannot be opened, is not a cookie database, or stays locked
    // past the busy timeout; nothing is changed then.
    bool Snapshot(std::vector<StoredCookie>& cookies, std::string& error);

    // Deletes these rows of the snapshot and commits, all in one transaction.
    // `deleted` counts the rows that went. False with `error` when the
    // deletion or the commit fails, or when the file read is no longer the
    // one at the path (another was renamed over it); the transaction is
    // rolled back and nothing is deleted.
    bool DeleteRows(const std::vector<int64_t>& rowIds, size_t& deleted, std::string& error);

private:
    bool fail(const char* step, std::string& error);
    void rollback();
    // True when the file open is no longer the one at the path.
    bool movedAway();
    static int onBusy(void* self, int attempt);

    std::string path_;
    int busyTimeoutMs_;
    BusyPause pause_;
    std::chrono::steady_clock::time_point busySince_;
    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
    bool movedAway_ = false;  // the file was found replaced: the sweep gives up
    const char* rowIdName_ = nullptr;  // what means the row id in this store's table
};

}  // namespace platform
