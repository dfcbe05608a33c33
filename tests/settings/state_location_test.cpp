/*
 * Tests how the settings code picks per-user folders. stateFolderPath is expected to use
 * XDG_STATE_HOME only when it holds an absolute path, and otherwise HOME/.local/state, with zemlo
 * appended. runtimeFolderPath is expected to return a folder of mode 0700 or an empty path with a
 * reason. Each case sets environment variables through ScopedEnv, which restores them afterwards,
 * and builds its folders inside a TempDir.
 */
#include "settings/state_location.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
        // Records the earlier value before changing it, so the destructor can either restore a
        // variable that existed or unset one that did not.
        if (const char* old = std::getenv(name))
            old_ = old;
        // nullopt unsets the variable, which is not the same as setting it empty; the state-folder
        // cases check both.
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
    // Points at the caller's string, so that string must outlive the object; the callers here pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(StateFolder, IsTheUsersStateHomeNeverTheProgramsFolder)
{
    TempDir home;
    const QString homeDir = qpath(home.path());
    // HOME points at the temporary folder, so the fallback expectations can be built from homeDir
    // instead of the real home.
    ScopedEnv homeEnv("HOME", home.path().string());

    const struct {
        const char* what;
        std::optional<std::string> xdgStateHome;
        QString expected;
    } cases[] = {
        {"XDG_STATE_HOME", std::string("/xdg/state"), "/xdg/state/zemlo"},
        {"XDG_STATE_HOME unset", std::nullopt, homeDir + "/.local/state/zemlo"},
        {"XDG_STATE_HOME empty", std::string(), homeDir + "/.local/state/zemlo"},
        {"XDG_STATE_HOME relative", std::string("state"), homeDir + "/.local/state/zemlo"},
    };
    for (const auto& c : cases) {
        // Scoped to one iteration, so each case's value is undone before the next case sets its
        // own.
        ScopedEnv xdg("XDG_STATE_HOME", c.xdgStateHome);
        EXPECT_EQ(stateFolderPath(), c.expected) << c.what;
    }
    // A given base folder gets zemlo appended, so "/given" yields "/given/zemlo".
    EXPECT_EQ(stateFolderPath("/given"), "/given/zemlo");
}

namespace {

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    // lstat reports a symlink's own mode, not its target's. The mask keeps the permission, setuid,
    // setgid and sticky bits. A failed call gives 0, which never equals 0700.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// The socket's folder: only one that belongs to us alone, whatever the environment or another
// user left in its way.
TEST(RuntimeFolder, OnlyAFolderOfOursThatNoOneElseMayEnter)
{
    TempDir dir;
    // The expected fallback name carries the effective uid, so uid 1000 gives
    // "zemlo-runtime-1000".
    const std::string own = "zemlo-runtime-" + std::to_string(::geteuid());
    const auto mkdirMode = [](const std::filesystem::path& path, mode_t mode) {
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), mode);
    };
    mkdirMode(dir.path() / "xdg-private", 0700);
    mkdirMode(dir.path() / "xdg-open", 0755);
    // The link's target would pass on its own, so this case shows that the link itself is refused.
    std::filesystem::create_directory_symlink(dir.path() / "xdg-private", dir.path() / "xdg-link");

    const struct {
        const char* what;
        std::string xdg;             // "" : unset
        std::string prepareTempDir;  // what is already at <temp>/zemlo-runtime-<uid>
        std::string expected;        // relative to dir; "" : none
    } cases[] = {
        {"private XDG_RUNTIME_DIR", "xdg-private", "", "xdg-private"},
        {"XDG_RUNTIME_DIR open to others", "xdg-open", "", "t1/" + own},
        {"XDG_RUNTIME_DIR a link", "xdg-link", "", "t2/" + own},
        {"XDG_RUNTIME_DIR missing", "xdg-missing", "", "t3/" + own},
        {"unset, made fresh", "", "", "t4/" + own},
        {"unset, ours but opened up", "", "open-dir", "t5/" + own},
        {"unset, a link in the way", "", "link", ""},
        {"unset, a file in the way", "", "file", ""},
    };
    // Each case gets its own folder tN, where N is its index, so the case at index 1 expects
    // t1/zemlo-runtime-<uid>.
    int n = 0;
    for (const auto& c : cases) {
        const std::filesystem::path temp = dir.path() / ("t" + std::to_string(n++));
        // 01777 makes it world-writable with the sticky bit, like the usual shared temporary
        // folder.
        std::filesystem::create_directories(temp);
        ::chmod(temp.c_str(), 01777);
        if (c.prepareTempDir == "open-dir")
            mkdirMode(temp / own, 0777);
        else if (c.prepareTempDir == "link")
            std::filesystem::create_directory_symlink(dir.path() / "xdg-private", temp / own);
        else if (c.prepareTempDir == "file")
            std::ofstream(temp / own) << "x";
        // An empty xdg unsets the variable. "xdg-missing" names a path that is never created.
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg.empty() ? std::nullopt : std::optional(qpath(dir.path() / c.xdg).toStdString()));
        QString why;
        const QString found = runtimeFolderPath(QString(), qpath(temp), &why);
        const QString expected = c.expected.empty() ? QString() : qpath(dir.path() / c.expected);
        EXPECT_EQ(found, expected) << c.what << ": " << why.toStdString();
        // A returned folder must be 0700, even in case 5, where it was prepared as 0777. A refusal
        // must come with a reason.
        if (!found.isEmpty())
            EXPECT_EQ(modeOf(found.toStdString()), 0700u) << c.what;
        else
            EXPECT_FALSE(why.isEmpty()) << c.what;
    }
}

// Another user got to the predictable name first: the folder is refused, not used.
TEST(RuntimeFolder, AFolderAnotherUserMadeIsRefused)
{
    // Switching to another uid with setresuid needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 01777);
    const std::filesystem::path taken = dir.path() / ("zemlo-runtime-" + std::to_string(::geteuid()));
    constexpr uid_t Other = 4242; // no account needed: the kernel knows users by number
    // Only the child drops to the other user, so the test process stays root. Exit code 2 means
    // the switch failed and 3 means mkdir failed.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because after giving up root the process could no longer
        // change it.
        if (::setresgid(Other, Other, Other) != 0 || ::setresuid(Other, Other, Other) != 0)
            ::_exit(2);
        ::_exit(::mkdir(taken.c_str(), 0700) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    QString why;
    // The taken folder sits exactly at the name built from this process's uid. The reason must
    // name the owner's uid.
    EXPECT_EQ(runtimeFolderPath(QString(), qpath(dir.path()), &why), QString());
    EXPECT_TRUE(why.contains("4242")) << why.toStdString();
    // Nor is it made ours or opened.
    struct stat st {};
    // lstat confirms the owner is still 4242 after the call.
    ASSERT_EQ(::lstat(taken.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Other);
}
