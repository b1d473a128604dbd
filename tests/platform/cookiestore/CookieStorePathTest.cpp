/*
 * Checks which path is chosen for the shared cookie store from three environment variables. Each
 * case sets or unsets all three, asks for the path and compares. A setting that is not empty is
 * expected back as it stands, even when relative; otherwise an absolute data directory wins, and
 * an empty or relative one falls back to .local/share under the home directory. The fixture saves
 * the variables before a case and restores them after it.
 */
#include "platform/cookiestore/CookieStorePath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

struct PathCase {
    const char* label;
    // In the three inputs nullopt means unset, which is a different case from "".
    std::optional<std::string> store;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected;
};

class SharedCookieStorePath : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        // A variable that is not set leaves its slot at nullopt, which makes TearDown unset it
        // again.
        for (const char* name : kNames)
            if (const char* value = getenv(name)) saved_[index(name)] = value;
    }
    void TearDown() override {
        for (const char* name : kNames) set(name, saved_[index(name)]);
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[] = {"QVX_CookieStore", "XDG_DATA_HOME", "HOME"};
    static size_t index(const char* name) {
        // The bound must match the lengths of kNames and saved_. An unknown name would land on
        // slot 0.
        for (size_t i = 0; i < 3; ++i)
            if (std::string(kNames[i]) == name) return i;
        return 0;
    }
    std::optional<std::string> saved_[3];
};

TEST_P(SharedCookieStorePath, FollowsTheSettingThenTheDataDirectory) {
    const PathCase& c = GetParam();
    set("QVX_CookieStore", c.store);
    set("XDG_DATA_HOME", c.dataHome);
    set("HOME", c.home);
    EXPECT_EQ(platform::SharedCookieStorePath(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SharedCookieStorePath,
    testing::Values(
        PathCase{"setting", "/srv/web/cookies.db", "/data", "/home/u", "/srv/web/cookies.db"},
        PathCase{"relativeSetting", "jar.sqlite", std::nullopt, "/home/u", "jar.sqlite"},
        PathCase{"emptySetting", "", "/data", "/home/u", "/data/Vellum/cookies.sqlite"},
        PathCase{"dataHome", std::nullopt, "/data", "/home/u", "/data/Vellum/cookies.sqlite"},
        PathCase{"relativeDataHome", std::nullopt, "data", "/home/u", "/home/u/.local/share/Vellum/cookies.sqlite"},
        PathCase{"home", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/Vellum/cookies.sqlite"},
        PathCase{"emptyDataHome", std::nullopt, "", "/home/u", "/home/u/.local/share/Vellum/cookies.sqlite"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.label); });

}  // namespace
