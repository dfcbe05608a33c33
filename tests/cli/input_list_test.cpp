// Where convert's files come from: list files, folders, and the shares of --shard.

#include "cli/input_list.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace zemlo::cli;
using zemlo::test::TempDir;

std::vector<std::string> paths(const std::vector<Input>& inputs)
{
    std::vector<std::string> out;
    for (const Input& in : inputs)
        out.push_back(in.path);
    return out;
}

} // namespace

TEST(InputList, SplitsListsIntoNames)
{
    using V = std::vector<std::string>;
    const struct {
        std::string text;
        bool nul;
        V names;
    } cases[] = {
        {"a.mp4\nb.mp4\n", false, V{"a.mp4", "b.mp4"}},
        {"a.mp4\nb.mp4", false, V{"a.mp4", "b.mp4"}}, // no newline at the end
        {"\n\na.mp4\n\n", false, V{"a.mp4"}},
        {"my clip.mp4\n\ttab.mp4 \n", false, V{"my clip.mp4", "\ttab.mp4 "}},
        {std::string("a\nb.mp4\0c.mp4\0", 14), true, V{"a\nb.mp4", "c.mp4"}},
        {std::string("x\0\0y", 4), true, V{"x", "y"}},
        {"", false, V{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitNames(c.text, c.nul), c.names) << c.text;
}

TEST(InputList, FoldersGiveTheirFilesOnlyWhenRecursive)
{
    TempDir dir;
    const fs::path top = dir.path() / "videos";
    fs::create_directories(top / "b" / "c");
    fs::create_directories(top / ".cache");
    for (const char* name : {"z.mp4", "a.mp4", "b/x.avi", "b/c/y.mkv", ".hidden.mp4", ".cache/k.mp4"})
        std::ofstream(top / name) << "x";
    fs::create_directory_symlink(top / "b", top / "link-to-b"); // not followed: no file twice
    fs::create_symlink(top / "a.mp4", top / "link.mp4");        // a link to a file is a file

    const std::vector<Input> flat = expandInputs({top.string(), "plain.mp4"}, false);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0].path, top.string());
    EXPECT_NE(flat[0].problem.find("--recursive"), std::string::npos);
    EXPECT_EQ(flat[1].path, "plain.mp4");
    EXPECT_EQ(flat[1].problem, "");

    const std::vector<Input> deep = expandInputs({top.string(), "plain.mp4"}, true);
    const std::string t = top.string();
    EXPECT_EQ(paths(deep), (std::vector<std::string>{t + "/a.mp4", t + "/b/c/y.mkv", t + "/b/x.avi",
                                                     t + "/link.mp4", t + "/z.mp4", "plain.mp4"}));
    for (const Input& in : deep)
        EXPECT_EQ(in.problem, "") << in.path;

    // The output folder below the tree holds other runs' outputs, never sources; as the tree
    // itself it holds the sources.
    fs::create_directories(top / "out");
    std::ofstream(top / "out" / "a.mkv") << "x";
    EXPECT_EQ(paths(expandInputs({t}, true, t + "/b/../out/")).size(), 5u);
    EXPECT_EQ(paths(expandInputs({t}, true, t)).size(), 6u);
}

TEST(InputList, ShardsAreReadAsKOfN)
{
    const struct {
        const char* text;
        int index; // -1: refused
        int count;
    } cases[] = {
        {"0/4", 0, 4}, {"3/4", 3, 4}, {"0/1", 0, 1}, {"4/4", -1, 0}, {"1/0", -1, 0},
        {"-1/4", -1, 0}, {"1", -1, 0}, {"a/4", -1, 0}, {"1/4/2", -1, 0}, {"", -1, 0}, {"99999999/2", -1, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto shard = parseShard(c.text, &error);
        if (c.index < 0) {
            EXPECT_FALSE(shard) << c.text;
            EXPECT_NE(error, "") << c.text;
        } else {
            ASSERT_TRUE(shard) << c.text << ": " << error;
            EXPECT_EQ(shard->index, c.index);
            EXPECT_EQ(shard->count, c.count);
        }
    }
}

// N shares cover every file exactly once, are not lopsided, and do not change between versions
// or machines (runs of different builds may share one batch).
TEST(InputList, SharesCoverEveryFileOnceAndStayPut)
{
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back("/data/batch/" + std::to_string(i % 7) + "/clip" + std::to_string(i) + ".mp4");
    for (const int count : {1, 2, 3, 7, 16}) {
        std::map<int, int> sizes;
        for (const std::string& name : names) {
            const int share = shareOf(name, count);
            ASSERT_GE(share, 0);
            ASSERT_LT(share, count);
            ++sizes[share];
        }
        for (int k = 0; k < count; ++k)
            EXPECT_NEAR(sizes[k], 2000.0 / count, 2000.0 / count * 0.25) << k << " of " << count;
    }
    // The same file, however the path is spelled.
    EXPECT_EQ(shareOf("videos/a.mp4", 5), shareOf("./videos//a.mp4", 5));
    // Pinned (worked out apart from this code): a change here re-splits batches that runs of an
    // older build already share.
    const struct {
        const char* path;
        int count;
        int share;
    } pinned[] = {
        {"videos/clip1.mp4", 10, 4}, {"videos/clip2.mp4", 10, 8}, {"videos/clip3.mp4", 4, 3},
        {"videos/clip4.mp4", 4, 1},  {"/mnt/media/film.mkv", 10, 6}, {"视频/片子.avi", 10, 4},
        {"a", 4, 3},
    };
    for (const auto& p : pinned)
        EXPECT_EQ(shareOf(p.path, p.count), p.share) << p.path;
}
