// Free output names: cut to the file system's limit between characters, searched for a bounded
// number of tries, never taken as free when they cannot be examined, and a stop ends the search
// and the final move.

#include "media/free_name.h"
#include "media/temp_output.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

bool validUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

TEST(FreeName, LongNamesAreCutBetweenCharactersKeepingTheExtension)
{
    const std::string han = "视"; // three bytes
    const struct {
        const char* what;
        std::string name;
        int number; // 0: the name itself
        std::string expected;
    } cases[] = {
        {"fits", "clip.mp4", 0, "clip.mp4"},
        {"fits exactly", std::string(251, 'a') + ".mkv", 0, std::string(251, 'a') + ".mkv"},
        {"one byte over", std::string(252, 'a') + ".mkv", 0, std::string(251, 'a') + ".mkv"},
        {"room for the number", std::string(251, 'a') + ".mkv", 1, std::string(249, 'a') + "_1.mkv"},
        {"room for a longer number", std::string(251, 'a') + ".mkv", 10000, std::string(245, 'a') + "_10000.mkv"},
        // 83 characters of 3 bytes and ".mp4" are 253 bytes: "_10" needs a whole character out.
        {"chinese, short enough", repeat(han, 83) + ".mp4", 1, repeat(han, 83) + "_1.mp4"},
        {"chinese, one character out", repeat(han, 83) + ".mp4", 10, repeat(han, 82) + "_10.mp4"},
        {"chinese, far too long", repeat(han, 100) + ".mp4", 0, repeat(han, 83) + ".mp4"},
        {"bytes that are not UTF-8 count one each", std::string(250, '\xff') + ".mp4", 1, std::string(249, '\xff') + "_1.mp4"},
        {"no extension", std::string(300, 'b'), 0, std::string(255, 'b')},
        {"a dot first is no extension", "." + std::string(300, 'c'), 2, "." + std::string(252, 'c') + "_2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = c.number == 0 ? fitFileName(c.name, 255) : numberedFileName(c.name, c.number, 255);
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(got.size(), 255u);
        if (validUtf8(c.name)) {
            EXPECT_TRUE(validUtf8(got)) << "a character was cut in two";
        }
    }
}

TEST(FreeName, TheLimitIsTheFileSystemsOwn)
{
    TempDir dir;
    EXPECT_EQ(fileNameLimit(dir.path().string()), 255u);
    EXPECT_EQ(fileNameLimit((dir.path() / "missing").string()), 255u); // not there: the usual limit
}

// A name that cannot be examined is never free, and every further number would answer the same:
// the search ends at once with the reason instead of spinning.
TEST(FreeName, NamesThatCannotBeExaminedEndTheSearch)
{
    TempDir dir;
    std::ofstream(dir.path() / "file") << "a file, not a folder";
    const struct {
        const char* what;
        std::string folder;
        size_t limit;
        int fakeError; // 0: the real lstat answers
        const char* says;
    } cases[] = {
        {"ENOTDIR", (dir.path() / "file").string(), 255, 0, "Not a directory"},
        // Past the file system's limit: lstat itself answers ENAMETOOLONG.
        {"ENAMETOOLONG", dir.path().string(), 400, 0, "File name too long"},
        // Running as root, a folder without permissions is still searched: this one is told.
        {"EACCES", dir.path().string(), 255, EACCES, "permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        const auto started = std::chrono::steady_clock::now();
        const NameSearch search = searchNumberedName(
            std::string(300, 'x') + ".avi", c.limit, [&](const std::string& name, int* error) {
                ++asked;
                if (c.fakeError) {
                    *error = c.fakeError;
                    return NameState::Unusable;
                }
                return nameState(c.folder + "/" + name, error);
            });
        EXPECT_EQ(search.name, "");
        EXPECT_FALSE(search.stopped);
        EXPECT_NE(search.error.find(c.says), std::string::npos) << search.error;
        EXPECT_EQ(asked, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }

    // The same through the engine's search, on a real folder that is a file.
    const NameSearch search = nextFreeName((dir.path() / "file" / "out.avi").string(), [](const std::string&) { return false; });
    EXPECT_EQ(search.name, "");
    EXPECT_NE(search.error.find("Not a directory"), std::string::npos) << search.error;
}

TEST(FreeName, TheSearchIsBoundedAndStops)
{
    int asked = 0;
    const NameSearch full = searchNumberedName("a.avi", 255, [&](const std::string&, int*) {
        ++asked;
        return NameState::Taken;
    });
    EXPECT_EQ(full.name, "");
    EXPECT_EQ(asked, kMaxNameNumber);
    EXPECT_NE(full.error.find("is taken"), std::string::npos) << full.error;

    asked = 0;
    const NameSearch stopped = searchNumberedName(
        "a.avi", 255, [&](const std::string&, int*) { return NameState::Taken; }, [&] { return ++asked > 3; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.name, "");
}

// The final step of a conversion: a stop before the move leaves nothing, also while the next free
// name is looked for; a 255-byte name that was taken meanwhile gives way to a shortened number.
TEST(FreeName, TheFinalMoveTakesAShortenedNumberOrStops)
{
    const std::string longest = std::string(251, 'n') + ".avi";
    const struct {
        const char* what;
        bool takenMeanwhile;
        int stopAtCall; // the stop() call that answers yes; 0 never
        std::string written; // empty: nothing
    } cases[] = {
        {"free", false, 0, longest},
        {"taken meanwhile", true, 0, std::string(249, 'n') + "_1.avi"},
        {"stop before the move", false, 1, ""},
        {"stop while looking for a free name", true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string final = (dir.path() / longest).string();
        std::set<std::string> expected;
        {
            TempOutput out;
            std::string error;
            ASSERT_TRUE(out.reserve(final, &error)) << error;
            std::ofstream(out.tempPath()) << "converted";
            if (c.takenMeanwhile) {
                std::ofstream(final) << "someone else's";
                expected.insert(longest);
            }
            int calls = 0;
            const bool committed = out.commit(&error, std::nullopt, [&] { return ++calls == c.stopAtCall; });
            EXPECT_EQ(committed, !c.written.empty()) << error;
            if (committed) {
                EXPECT_EQ(out.finalPath(), (dir.path() / c.written).string());
            }
        }
        if (!c.written.empty())
            expected.insert(c.written);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, expected);
    }
}

} // namespace
} // namespace zemlo::media
