#include "modules/cookiesweeper/CookieSweep.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/PyCallback.h"
#include "platform/cookiestore/CookieStore.h"
#include "platform/cookiestore/CookieStorePath.h"
#include "platform/strings/PlatformString.h"
#include "platform/systemlog/SystemLog.h"
#include "platform/textsearch/CaseInsensitiveSearch.h"

namespace {

// While another connection holds the store, the interpreter lock is given
// up, so that this process's own Python threads that write to the store can
// finish meanwhile.
void pauseWithoutInterpreterLock(std::chrono::milliseconds length) {
    PyAutoUnlock unlock;
    std::this_thread::sleep_for(length);
}

}  // namespace

bool DeleteCookiesWhoseDomainContains(const char* domainText) {
    // What "%s" makes of the text; bytes that are not UTF-8 give no text.
    // No domain contains that, nor the empty text: the store is not opened.
    std::optional<platform::PlatformString> searchText =
        platform::PlatformString::fromUtf8(domainText ? domainText : "(null)");
    if (!searchText || searchText->empty()) return false;

    platform::CookieStore store(platform::SharedCookieStorePath(), platform::kCookieStoreBusyTimeoutMs,
                                pauseWithoutInterpreterLock);
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    if (!store.Snapshot(cookies, error)) {
        platform::SystemLog("DeleteUrlCache: cookie store left unchanged: " + error);
        return false;
    }

    std::vector<int64_t> matching;
    for (const platform::StoredCookie& cookie : cookies) {
        // A domain that is not valid text cannot be a platform cookie's domain.
        std::optional<platform::PlatformString> domain = platform::PlatformString::fromUtf8(cookie.domain);
        if (domain && platform::ContainsIgnoringCase(*domain, *searchText)) matching.push_back(cookie.rowId);
    }
    if (matching.empty()) return false;

    size_t deleted = 0;
    if (!store.DeleteRows(matching, deleted, error)) {
        platform::SystemLog("DeleteUrlCache: cookie store left unchanged: " + error);
        return false;
    }
    platform::SystemLogRepeated("cookieName=" + searchText->utf8() + "\n", deleted);
    return deleted > 0;
}
