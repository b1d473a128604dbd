#include "platform/textsearch/CaseInsensitiveSearch.h"

#include <gtest/gtest.h>

namespace {

platform::PlatformString text(const char* utf8) { return *platform::PlatformString::fromUtf8(utf8); }

struct SearchCase {
    const char* text;
    const char* search;
    bool found;
};

class CaseInsensitiveSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(CaseInsensitiveSearch, AgreesWithSimpleCaseFolding) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(platform::ContainsIgnoringCase(text(c.text), text(c.search)), c.found)
        << "\"" << c.search << "\" in \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseInsensitiveSearch,
    testing::Values(
        SearchCase{".example.com", "EXAMPLE", true},
        SearchCase{".Example.COM", "example.com", true},
        SearchCase{".example.com", "xampl", true},          // inside a label
        SearchCase{".example.com", ".example.com", true},   // the whole domain
        SearchCase{".example.com", "example.org", false},
        SearchCase{".example.com", "", false},              // empty is never found
        SearchCase{"", "a", false},
        SearchCase{"ex", "example", false},                 // longer than the domain
        SearchCase{".bücher.example", "BÜCHER", true},
        SearchCase{".ΣΟΦΙΑ.example", "σοφια", true},
        SearchCase{".σοφίας.example", "ΣΟΦΊΑΣ", true},       // final sigma folds to σ
        SearchCase{".straße.example", "STRAẞE", true},      // capital sharp s folds to ß
        SearchCase{".straße.example", "STRASSE", false},    // full folding only: not simple
        SearchCase{".ǅemal.example", "ǆemal", true},        // title case folds too
        SearchCase{".istanbul.example", "İSTANBUL", false}, // dotted I has no simple folding
        SearchCase{".москва.example", "МОСКВА", true}));

}  // namespace
