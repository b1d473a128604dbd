// The rule for skipped GoogleTest cases, as skip_rule.py has it for pytest:
// a case skips only when the machine lacks something it needs, and says what;
// in CI (CI=true), which provides all of it, a skip fails the case.
#pragma once

namespace testsupport {

// Call after testing::InitGoogleTest. Every GoogleTest program gets it from
// GTestMain.cpp; one with a main() of its own calls it there.
void FailSkipsInCI();

}  // namespace testsupport
