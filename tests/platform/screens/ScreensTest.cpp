#include "platform/screens/Screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Puts DISPLAY back as it was.
class DisplayVariable {
public:
    DisplayVariable() {
        if (const char* value = std::getenv("DISPLAY")) saved_ = value;
    }
    ~DisplayVariable() {
        if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
        else unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> saved_;
};

TEST(ListScreens, NoDisplayNoScreens) {
    DisplayVariable keep;
    unsetenv("DISPLAY");
    EXPECT_TRUE(platform::ListScreens().empty());
}

TEST(ListScreens, NoServerNoScreens) {
    DisplayVariable keep;
    // A display number that no server uses, on a socket path that cannot exist.
    setenv("DISPLAY", "unix/qvx-no-such-server-dir/x:65000", 1);
    EXPECT_TRUE(platform::ListScreens().empty());
}

}  // namespace
