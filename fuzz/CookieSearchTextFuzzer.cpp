// The cookie sweeper's search: the domain text's bytes made into a platform
// string, searched for case-insensitively in a cookie's domain. The input is
// the domain and the search text, split at the first 0xFF byte (never valid
// UTF-8, so each half stays arbitrary).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/strings/PlatformString.h"
#include "platform/textsearch/CaseInsensitiveSearch.h"

using platform::ContainsIgnoringCase;
using platform::PlatformString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\xff');
    std::string domainBytes = input.substr(0, split);
    std::string searchBytes = split == std::string::npos ? input : input.substr(split + 1);

    auto domain = PlatformString::fromUtf8(domainBytes);
    auto search = PlatformString::fromUtf8(searchBytes);
    if (!domain || !search) return 0;
    bool found = ContainsIgnoringCase(*domain, *search);
    if (search->empty() && found) std::abort();
    // A nonempty text always contains itself.
    if (!search->empty() && !ContainsIgnoringCase(*search, *search)) std::abort();
    return 0;
}
