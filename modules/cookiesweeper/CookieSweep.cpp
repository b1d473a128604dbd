#include "modules/cookiesweeper/CookieSweep.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/cookiestore/CookieStore.h"
#include "platform/cookiestore/CookieStorePath.h"
#include "platform/strings/PlatformString.h"
#include "platform/systemlog/SystemLog.h"
#include "platform/textsearch/CaseInsensitiveSearch.h"

bool DeleteCookiesWhoseDomainContains(const char* domainText) {
    platform::CookieStore store(platform::SharedCookieStorePath());
    std::vector<platform::StoredCookie> cookies;
    std::string error;
    if (!store.Snapshot(cookies, error)) {
        platform::SystemLog("DeleteUrlCache: cookie store left unchanged: " + error);
        return false;
    }

    // What "%s" makes of the text; bytes that are not UTF-8 give no text,
    // which no domain contains.
    std::optional<platform::PlatformString> searchText =
        platform::PlatformString::fromUtf8(domainText ? domainText : "(null)");
    if (!searchText) return false;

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
    const std::string line = "cookieName=" + searchText->utf8() + "\n";
    for (size_t i = 0; i < deleted; ++i) platform::SystemLog(line);
    return deleted > 0;
}
