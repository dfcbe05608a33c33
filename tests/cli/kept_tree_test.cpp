// Outputs named from their sources alone: kept trees, name patterns and the output folder made
// on demand, so that shares of a batch, retried in any order, write what one run writes.

#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "media/output_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::CommandResult;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// Reads the whole file in binary, so bytes compare exactly; a file that cannot be opened reads as
// an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The JSON lines of an output that also holds standard error's lines.
std::vector<zemlo::test::Json> jsonOf(const std::string& output)
{
    // Standard error is merged into the output (2>&1), so only lines that begin with "{" are kept
    // as JSON; every other line is dropped before parsing.
    std::string json;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{", 0) == 0)
            json += line + "\n";
    }
    return zemlo::test::jsonLines(json);
}

// Every file below `top`: its path below it -> its bytes.
std::map<std::string, std::string> treeOf(const fs::path& top)
{
    // Keys are paths relative to `top` and values are whole contents, so two trees compare equal
    // only if the same names hold the same bytes. For example, {"a/same.mp3": bytes} for a tree
    // with one file in folder a.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        // Folders are left out, so an empty folder never makes two trees differ.
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(top).string()] = readFile(entry.path());
    }
    return files;
}

// Three sources of one name in different folders, told apart by their lengths (1, 2, 3 s).
class RepeatedNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Source i lasts i+1 seconds at 300+200*i Hz: 1 s at 300, 2 s at 500, 3 s at 700. Its
        // length is what later identifies which source an output came from.
        const char* places[] = {"a/b/same.mp3", "a/same.mp3", "e/same.mp3"};
        for (int i = 0; i < 3; ++i) {
            const fs::path tone = zemlo::test::makeFixture(
                "tone_" + std::to_string(i + 1) + "s.mp3",
                "-f lavfi -i sine=frequency=" + std::to_string(300 + 200 * i) + ":duration=" + std::to_string(i + 1) +
                    " -c:a libmp3lame -b:a 64k");
            // Each tone is copied under videos/ with its place's folder, and every copy is named
            // same.mp3.
            zemlo::test::copyTo(tone, dir_.path() / "videos" / fs::path(places[i]).parent_path(),
                                fs::path(places[i]).filename().string());
        }
    }

    CommandResult convert(const std::string& args)
    {
        // Runs from inside the temporary folder, so relative arguments such as "videos" and
        // "one/out" resolve there, and the JSON reports relative output paths like
        // "out/a/b/same.mp3".
        return runCommand("cd " + shellQuote(dir_.path().string()) + " && " + cli() +
                          " convert -p 200 --no-progress " + args + " 2>&1");
    }

    double seconds(const fs::path& file)
    {
        // Reads the duration ffprobe reports, to match an output to its 1, 2 or 3 second source.
        return std::stod(zemlo::test::probeOutput(file.string()).format.at("duration"));
    }

    TempDir dir_;
};

TEST_F(RepeatedNames, SharesRetriedInAnyOrderWriteWhatOneRunWritesAndReplaceNothing)
{
    const struct {
        const char* what;
        const char* flags;
        std::map<std::string, double> lengths; // output -> seconds of its source
    } cases[] = {
        {"kept tree", "-r --keep-tree --skip-existing", {{"a/b/same.mp3", 1}, {"a/same.mp3", 2}, {"e/same.mp3", 3}}},
        // Flat: numbered in the order of the whole list, whatever share converts them.
        {"flat", "-r --skip-existing", {{"same.mp3", 1}, {"same_1.mp3", 2}, {"same_2.mp3", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flags = c.flags;
        // Both output folders are removed so that each case starts without them; the check for
        // "created the output folder" needs "one/out" to be missing.
        fs::remove_all(dir_.path() / "one");
        fs::remove_all(dir_.path() / "shares");
        // The output folders do not exist yet: zemlo-cli makes them and says so once.
        const CommandResult one = convert(flags + " -o one/out videos");
        ASSERT_EQ(one.exitCode, 0) << one.output;
        EXPECT_NE(one.output.find("created the output folder \"one/out\""), std::string::npos) << one.output;
        // The single run's tree, bytes included, is the reference that the shared runs must
        // reproduce.
        const auto expected = treeOf(dir_.path() / "one/out");
        ASSERT_EQ(expected.size(), c.lengths.size());
        for (const auto& [name, length] : c.lengths) {
            ASSERT_TRUE(expected.count(name)) << name;
            // A tolerance of 0.2 s still tells the 1, 2 and 3 second sources apart, so a
            // misnumbered flat output fails here.
            EXPECT_NEAR(seconds(dir_.path() / "one/out" / name), length, 0.2) << name;
        }

        // Share 1 first, then 0, then each again as a retry would.
        std::map<std::string, std::pair<ino_t, timespec>> firstWritten;
        // Each share runs once and then once more. The second pass should find every output
        // already in place and leave it alone.
        for (const char* shard : {"1/2", "0/2", "1/2", "0/2"}) {
            SCOPED_TRACE(shard);
            const CommandResult r = convert(flags + " --json --shard " + shard + " -o shares videos");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "shares")) {
                struct stat info {};
                if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &info) != 0)
                    continue;
                // The first sighting of a path records its inode and modification time; emplace
                // returns fresh == false when the path was already recorded.
                const auto [held, fresh] = firstWritten.emplace(entry.path().string(), std::pair{info.st_ino, info.st_mtim});
                if (!fresh) {
                    // A different inode means the file was replaced, for example by renaming a new
                    // file over it. A different nanosecond part of the mtime means it was written
                    // again in place.
                    EXPECT_EQ(held->second.first, info.st_ino) << entry.path() << " was replaced";
                    EXPECT_EQ(held->second.second.tv_nsec, info.st_mtim.tv_nsec) << entry.path() << " was rewritten";
                }
            }
        }
        // Four shard runs in mixed order must give exactly the single run's names and bytes.
        EXPECT_EQ(treeOf(dir_.path() / "shares"), expected);
    }
}

TEST_F(RepeatedNames, ARetryReportsWhatWasThereAsDoneAndConvertsTheRest)
{
    ASSERT_EQ(convert("-r --keep-tree -o out videos").exitCode, 0);
    // Removing one output makes the retry convert exactly that file and find the other two.
    fs::remove(dir_.path() / "out/e/same.mp3");
    const CommandResult r = runCommand("cd " + shellQuote(dir_.path().string()) + " && " + cli() +
                                       " convert -p 200 --no-progress -r --keep-tree --skip-existing --json -o out videos");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, bool> existing;
    for (const auto& line : jsonOf(r.output)) {
        EXPECT_EQ(line["status"].text(), "ok");
        // std::get throws if a line is not a JSON object, so a malformed line fails the test
        // instead of being skipped.
        const auto& fields = std::get<std::map<std::string, zemlo::test::Json>>(line.value);
        // A line without the "existing" field counts as false, the same as a file that was newly
        // converted.
        existing[line["output"].text()] = fields.count("existing") && line["existing"].boolean();
    }
    EXPECT_EQ(existing, (std::map<std::string, bool>{
                            {"out/a/b/same.mp3", true}, {"out/a/same.mp3", true}, {"out/e/same.mp3", false}}));
    // Without --skip-existing nothing is replaced either: a second copy is numbered.
    ASSERT_EQ(convert("--keep-tree -o out videos/e/same.mp3 --base videos").exitCode, 0);
    EXPECT_TRUE(fs::exists(dir_.path() / "out/e/same_1.mp3"));
}

// --keep-tree for files named one by one: below the current folder, or below --base.
TEST_F(RepeatedNames, FilesNamedOneByOneKeepTheirPathBelowTheBase)
{
    const struct {
        std::string args;
        std::string output;
    } cases[] = {
        {"--keep-tree videos/a/b/same.mp3", "out/videos/a/b/same.mp3"},
        {"--keep-tree --base videos videos/a/b/same.mp3", "out/a/b/same.mp3"},
        {"--keep-tree --base videos/a videos/a/b/same.mp3", "out/b/same.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // -n plans the outputs without converting; the "output" field of the first JSON line shows
        // where --base cuts the source path.
        const CommandResult r = convert("-n --json -o out " + c.args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(jsonOf(r.output).at(0)["output"].text(), c.output) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "out")) << "a dry run makes no folder";
}

TEST_F(RepeatedNames, NamePatternsFillEachFieldAndAClashIsRefusedBeforeAnyWork)
{
    // The sources' day, as the files say.
    for (const char* file : {"videos/a/b/same.mp3", "videos/a/same.mp3", "videos/e/same.mp3"})
        ASSERT_EQ(runCommand("touch -d '2024-02-29 12:00' " + shellQuote((dir_.path() / file).string())).exitCode, 0);
    // Plain {name} is numbered apart (same, same_1, same_2). {name}-{date} and {preset} without
    // --keep-tree would give all three files one name, so they are refused. An unknown field is
    // also refused.
    const struct {
        std::string pattern;
        std::string flags;
        std::vector<std::string> outputs; // empty: refused
        // Only refused cases need `says`; it is found with find, so any part of the message
        // matches.
        std::string says = {};
    } cases[] = {
        {"{n}-{name}", "", {"out/1-same.mp3", "out/2-same.mp3", "out/3-same.mp3"}},
        {"{code}_{n}", "", {"out/200_1.mp3", "out/200_2.mp3", "out/200_3.mp3"}},
        {"{date} {name}", "--keep-tree", {"out/a/b/2024-02-29 same.mp3", "out/a/2024-02-29 same.mp3", "out/e/2024-02-29 same.mp3"}},
        {"{preset}", "--keep-tree", {"out/a/b/MP3 - MPEG Layer-3音频格式.mp3", "out/a/MP3 - MPEG Layer-3音频格式.mp3", "out/e/MP3 - MPEG Layer-3音频格式.mp3"}},
        {"{name}", "", {"out/same.mp3", "out/same_1.mp3", "out/same_2.mp3"}}, // the default numbers apart
        {"{name}-{date}", "", {}, "one output name, \"same-2024-02-29.mp3\""},
        {"{preset}", "", {}, "one output name"},
        {"{titel}", "", {}, "unknown field {titel}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " " + c.flags);
        // A dry run plans; a real run must refuse a clash before it makes or writes anything.
        for (const bool dry : {true, false}) {
            const CommandResult r = convert((dry ? "-n " : "") + std::string("--json -r -o out ") + c.flags +
                                            " --name " + shellQuote(c.pattern) + " videos");
            // For both the dry run and the real run, a refusal must exit nonzero, give its reason,
            // and leave no out folder behind.
            if (c.outputs.empty()) {
                EXPECT_NE(r.exitCode, 0) << r.output;
                EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
                EXPECT_FALSE(fs::exists(dir_.path() / "out")) << r.output;
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.output;
            std::vector<std::string> outputs;
            for (const auto& line : jsonOf(r.output))
                outputs.push_back(line["output"].text());
            // Outputs are compared in order, so the planned numbering {n} and the list order are
            // checked too.
            EXPECT_EQ(outputs, c.outputs) << r.output;
            if (!dry) {
                for (const std::string& output : c.outputs)
                    EXPECT_TRUE(fs::exists(dir_.path() / output)) << output;
            }
            // Clearing out/ keeps earlier outputs from forcing numbered names or clashes in the
            // next run.
            fs::remove_all(dir_.path() / "out");
        }
    }
}

} // namespace
