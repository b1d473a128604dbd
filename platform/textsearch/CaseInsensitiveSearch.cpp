/*
 * Finds one text inside another by folding copies of both and searching for an exact match.
 */
#include "platform/textsearch/CaseInsensitiveSearch.h"

#include <unicode/uchar.h>

namespace platform {

namespace {

std::u32string folded(const std::u32string& characters) {
    std::u32string result;
    result.reserve(characters.size());
    for (char32_t c : characters)
        result.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    return result;
}

}  // namespace

bool ContainsIgnoringCase(const PlatformString& text, const PlatformString& search) {
    // Folding keeps the number of characters, so a longer search can be turned down before
    // anything is copied.
    if (search.empty() || search.characters().size() > text.characters().size()) return false;
    return folded(text.characters()).find(folded(search.characters())) != std::u32string::npos;
}

}  // namespace platform
