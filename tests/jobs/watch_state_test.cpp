// What a watched folder's conversions did, kept across restarts: every name a file system allows
// comes back as written, a changed file is a new one, and a damaged file is refused, not emptied.

#include "jobs/folder_watch.h"
#include "jobs/watch_state.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zemlo::jobs;
namespace fs = std::filesystem;

// A record is keyed by its name, size and modification time; saving and then loading into a second
// WatchState on the same file must give every name back unchanged, including folders in the name,
// quotes, backslashes, control characters, non-ASCII text and bytes that are not UTF-8.
TEST(WatchState, RecordsComeBackAfterASaveWhateverTheirNames)
{
    zemlo::test::TempDir dir;
    const std::string file = (dir.path() / WatchStateFileName).string();
    const std::string names[] = {
        "plain.mp4", "sub/folder/clip 1.mp4", "quote\"and\\backslash.mp4", "new\nline\tand\rtab.mp4",
        "中文/视频.mkv", std::string("not utf8 \xff\xfe.avi"), "emoji 🎬.mp4",
    };
    WatchState state(file);
    std::uint64_t size = 1;
    // In a braced list the fields are evaluated left to right, so size++ stores the old size and
    // the ok test sees the new one. For the first name the size is 1, size becomes 2, ok is true
    // and the output is "out/plain.mp4"; for the second, the size is 2, ok is false and the output
    // is empty.
    for (const std::string& name : names)
        state.record(name, {size++, 1797000000123456789, size % 2 == 0, size % 2 == 0 ? "out/" + name : ""});
    std::string error;
    ASSERT_TRUE(state.save(&error)) << error;

    WatchState again(file);
    ASSERT_TRUE(again.load(&error)) << error;
    ASSERT_EQ(again.records().size(), std::size(names));
    size = 1;
    for (const std::string& name : names) {
        // The lookup needs all three parts of the key, so the size here must match the value that
        // record() stored for this name.
        const WatchRecord* r = again.find(name, size, 1797000000123456789);
        ASSERT_NE(r, nullptr) << name;
        // With size now holding the stored value, (size + 1) % 2 gives the same ok flag that was
        // computed after the increment when the record was made.
        EXPECT_EQ(r->ok, (size + 1) % 2 == 0) << name;
        if (r->ok) {
            EXPECT_EQ(r->output, "out/" + name);
        }
        // The same path with another size or time is another file.
        EXPECT_EQ(again.find(name, size + 100, 1797000000123456789), nullptr) << name;
        // One nanosecond off in the modification time is already a miss.
        EXPECT_EQ(again.find(name, size, 1797000000123456788), nullptr) << name;
        ++size;
    }
    // Nothing but the state file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WatchState, AMissingFileIsEmptyAndADamagedOneIsRefused)
{
    zemlo::test::TempDir dir;
    const fs::path file = dir.path() / WatchStateFileName;
    std::string error;
    WatchState missing(file.string());
    // A state file that does not exist loads successfully with no records.
    EXPECT_TRUE(missing.load(&error)) << error;
    EXPECT_TRUE(missing.records().empty());

    // These texts are refused in turn: an empty file, JSON cut off before its closing brackets, a
    // size given as a string, an object without "files", and text that is not JSON.
    for (const char* text : {"", "{\"files\":[{\"path\":\"a\",\"size\":1,\"mtime_ns\":2,\"status\":\"ok\"}",
                             "{\"files\":[{\"path\":\"a\",\"size\":\"1\",\"mtime_ns\":2,\"status\":\"ok\"}]}",
                             "{\"version\":1}", "not json"}) {
        // The temporary stream is closed at the end of this statement, so the truncated text is on
        // disk before load() reads it.
        std::ofstream(file, std::ios::trunc) << text;
        WatchState damaged(file.string());
        error.clear();
        EXPECT_FALSE(damaged.load(&error)) << text;
        // Every refusal's error text must contain the state file's path.
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
}

TEST(FolderWatch, NamesOfFilesStillBeingWrittenAreLeftAlone)
{
    // Hidden names, partial-download suffixes in any letter case, editor swap and backup names,
    // and the empty name all count as temporary.
    for (const char* name : {".hidden.mp4", "clip.mp4.part", "clip.MP4.PART", "clip.crdownload", "clip.mkv.tmp",
                             ".clip.mp4.swp", "clip.mp4~", "clip.mp4.filepart", ""})
        EXPECT_TRUE(IsTemporaryName(name)) << name;
    // A name that only contains "part", "tmp" or "~" somewhere else, rather than as the suffix, is
    // a real file.
    for (const char* name : {"clip.mp4", "part.mp4", "clip.tmp.mp4", "视频.mkv", "a~b.mp3"})
        EXPECT_FALSE(IsTemporaryName(name)) << name;
}
