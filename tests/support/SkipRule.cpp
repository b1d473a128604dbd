#include "SkipRule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {
namespace {

class SkipsFail : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        const testing::TestResult& result = *test.result();
        if (!result.Skipped()) return;
        std::string reason;
        for (int i = 0; i < result.total_part_count(); ++i) {
            const testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.skipped()) reason += part.message();
        }
        // Still inside the case, so the failure is the case's own.
        ADD_FAILURE() << "skipped in CI, which must provide everything the tests need: " << reason;
    }
};

}  // namespace

void FailSkipsInCI() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || std::strcmp(ci, "true") != 0) return;
    // The listener list owns it.
    testing::UnitTest::GetInstance()->listeners().Append(new SkipsFail);
}

}  // namespace testsupport
