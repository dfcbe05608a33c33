#include "settings/state_location.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace zemlo::settings;
using namespace zemlo::test;

namespace {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(StateFolder, FollowsOptionIniBesideTheProgramElseTheUsersStateHome)
{
    TempDir exe;
    TempDir home;
    const QString homeDir = qpath(home.path());
    const QString missingExe = qpath(exe.path()) + "/missing";
    ScopedEnv homeEnv("HOME", home.path().string());

    const struct {
        const char* what;
        QString exeDir;
        std::optional<std::string> xdgStateHome;
        QString expected;
    } cases[] = {
        {"writable program folder", qpath(exe.path()), std::string("/xdg/state"), qpath(exe.path())},
        {"XDG_STATE_HOME", missingExe, std::string("/xdg/state"), "/xdg/state/zemlo"},
        {"XDG_STATE_HOME unset", missingExe, std::nullopt, homeDir + "/.local/state/zemlo"},
        {"XDG_STATE_HOME empty", missingExe, std::string(), homeDir + "/.local/state/zemlo"},
        {"XDG_STATE_HOME relative", missingExe, std::string("state"), homeDir + "/.local/state/zemlo"},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_STATE_HOME", c.xdgStateHome);
        EXPECT_EQ(stateFolderPath(c.exeDir), c.expected) << c.what;
    }
    EXPECT_EQ(stateFolderPath(missingExe, "/given"), "/given/zemlo");
}
