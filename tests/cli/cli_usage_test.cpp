// zemlo-cli from a shell: where files come from, the help's own examples, progress, and the
// catalogue and preset commands.

#include "cli/cli_command.h"
#include "cli/terminal_text.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zemlo::test::CommandResult;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

using zemlo::test::cli;

// Splits on newlines. A trailing newline adds no empty element, and a last line without a newline
// is kept.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The sources a dry run would convert, in order: its lines that are no "Name=value" setting.
std::vector<std::string> dryRunSources(const std::string& output)
{
    std::vector<std::string> sources;
    for (const std::string& line : lines(output)) {
        // A dry run mixes source names with Name=value settings, empty separator lines and an
        // "Estimated ..." line. Everything else is taken as a source, so a source name containing
        // '=' would be dropped here.
        if (line.find('=') == std::string::npos && !line.empty() && line.rfind("Estimated ", 0) != 0)
            sources.push_back(line);
    }
    return sources;
}

// A folder of empty stand-ins: a dry run names outputs without opening its sources.
fs::path makeTree(const fs::path& root, int files)
{
    // Files go round-robin into d0, d1 and d2. With 4 files, clips 0 and 3 land in d0, clip 1 in
    // d1 and clip 2 in d2. The expected orders in the first test rely on this.
    const fs::path top = root / "videos";
    for (int i = 0; i < files; ++i) {
        const fs::path file = top / ("d" + std::to_string(i % 3)) / ("clip " + std::to_string(i) + ".mp4");
        fs::create_directories(file.parent_path());
        // Each file gets one byte. Only the names and folders matter to a dry run.
        std::ofstream(file) << "x";
    }
    return top;
}

} // namespace

TEST(CliInputs, FilesComeFromListsStandardInputAndFolders)
{
    TempDir dir;
    makeTree(dir.path(), 4);
    // Every command runs from the temporary folder, so the relative names in list.txt match the
    // expected sources.
    const std::string in = "cd " + shellQuote(dir.path().string()) + " && ";
    // The empty line between the two names checks that blank lines in a list are skipped.
    std::ofstream(dir.path() / "list.txt") << "videos/d0/clip 0.mp4\n\nvideos/d1/clip 1.mp4\n";
    const std::string a = "videos/d0/clip 0.mp4", b = "videos/d1/clip 1.mp4", c = "videos/d2/clip 2.mp4",
                      d = "videos/d0/clip 3.mp4";
    // -T and --files-from read the list in order. An operand comes before the list's names even
    // when written after the option, so case two gives c, a, b. -0 splits the list on NUL bytes,
    // and -0T bundles both flags. -r walks folders in sorted path order, the same order find piped
    // through sort -z produces: a, d, b, c.
    const struct {
        std::string command;
        std::vector<std::string> sources;
    } cases[] = {
        {cli() + " convert -n -p 101 -T list.txt", {a, b}},
        {cli() + " convert -n -p 101 --files-from=list.txt 'videos/d2/clip 2.mp4'", {c, a, b}},
        {"cat list.txt | " + cli() + " convert -n -p 101 -T -", {a, b}},
        {"printf 'videos/d2/clip 2.mp4\\0videos/d0/clip 3.mp4\\0' | " + cli() + " convert -n -p 101 -0 -T -", {c, d}},
        {"find videos -name '*.mp4' -print0 | sort -z | " + cli() + " convert -n -p 101 -0T -", {a, d, b, c}},
        {cli() + " convert -n -p 101 -r videos", {a, d, b, c}},
    };
    for (const auto& t : cases) {
        const CommandResult r = runCommand(in + t.command);
        EXPECT_EQ(r.exitCode, 0) << t.command << "\n" << r.output;
        EXPECT_EQ(dryRunSources(r.output), t.sources) << t.command;
    }
    // A folder without --recursive fails alone, with a hint.
    const CommandResult r = runCommand(in + cli() + " convert -n -p 101 videos 'videos/d2/clip 2.mp4'");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("FAILED videos: is a folder (--recursive"), std::string::npos) << r.output;
    EXPECT_EQ(dryRunSources(r.output).back(), c);
}

// N runs, one per share, given the same folder: every file exactly once.
TEST(CliInputs, ShardsOfARunCoverEveryFileExactlyOnce)
{
    TempDir dir;
    // Thirty files in three folders do not split evenly into 4 shares (7.5 each), so uneven shares
    // get tested.
    makeTree(dir.path(), 30);
    const std::string in = "cd " + shellQuote(dir.path().string()) + " && ";
    const CommandResult all = runCommand(in + cli() + " convert -n -p 101 -r videos");
    ASSERT_EQ(all.exitCode, 0) << all.output;
    std::vector<std::string> everything = dryRunSources(all.output);
    ASSERT_EQ(everything.size(), 30u);
    // For each share count n, runs 0/n through (n-1)/n must together list every file once. The map
    // counts each normalised name, so a missed file shows 0 and a doubled one shows 2.
    for (const int n : {1, 3, 4}) {
        std::map<std::string, int> seen;
        for (int k = 0; k < n; ++k) {
            const std::string shard = std::to_string(k) + "/" + std::to_string(n);
            // Spelled differently and listed in another order: the same shares.
            const std::string source = k % 2 ? "-r ./videos/" : "-r videos";
            const CommandResult r = runCommand(in + cli() + " convert -n -p 101 --shard " + shard + " " + source);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            for (std::string s : dryRunSources(r.output))
                ++seen[fs::path(s).lexically_normal().string()];
        }
        EXPECT_EQ(seen.size(), everything.size()) << n;
        for (const std::string& file : everything)
            EXPECT_EQ(seen[file], 1) << file << " in " << n << " shares";
    }
}

// Every example in every command's help runs: convert's as dry runs on small stand-in files.
TEST(CliInputs, TheHelpsExamplesWork)
{
    TempDir dir;
    makeTree(dir.path(), 3);
    // A real clip is copied in because list.json and the user's preset examples name clip.mp4.
    fs::copy_file(zemlo::test::standardClip(), dir.path() / "clip.mp4");
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "list.json")
        << R"({"version":1,"jobs":[{"source":"clip.mp4","preset":1100,"outputName":"clip.mp4"}]})";
    // The user's own preset the examples name, kept in a config folder of the test's.
    std::ofstream(dir.path() / "phone.json")
        << R"({"format":"zemlo-preset","version":1,"name":"手机","base":2702,"choices":{"frameRate":"25"}})";
    // The same prefix goes before the import and before every example, so examples naming the
    // imported preset can find it.
    const std::string config = "XDG_CONFIG_HOME=" + shellQuote((dir.path() / "config").string()) + " ";
    ASSERT_EQ(runCommand(config + cli() + " presets import " + shellQuote((dir.path() / "phone.json").string())).exitCode, 0);
    int examples = 0;
    for (const char* command : {"catalogue", "preset", "probe", "convert", "run"}) {
        const CommandResult help = runCommand(cli() + " " + command + " --help");
        ASSERT_EQ(help.exitCode, 0) << help.output;
        bool inExamples = false;
        for (const std::string& line : lines(help.output)) {
            // From the "examples:" line onward, every line starting with two spaces is run as an
            // example.
            if (line == "examples:") {
                inExamples = true;
                continue;
            }
            if (!inExamples || line.rfind("  ", 0) != 0)
                continue;
            // The program name is replaced by the built binary's quoted path. convert and run
            // examples become dry runs, and the spaces around the words keep them from matching
            // inside longer words.
            std::string example = std::regex_replace(line.substr(2), std::regex("zemlo-cli"), cli());
            example = std::regex_replace(example, std::regex(" convert "), " convert --dry-run ");
            example = std::regex_replace(example, std::regex(" run "), " run --dry-run ");
            ++examples;
            const CommandResult r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + config + example);
            EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.output;
            // Non-empty output shows that each example printed something, not just that it exited
            // 0.
            EXPECT_FALSE(r.output.empty()) << line;
        }
    }
    // There must be at least 8 examples, so a help text that loses its examples section fails
    // here.
    EXPECT_GE(examples, 8);
}

TEST(CliProgress, PlainLinesOnPipesOnlyWhenAskedAndRedrawnOnATerminal)
{
    TempDir dir;
    const std::string clip = shellQuote(zemlo::test::standardClip().string());
    const std::string convert = cli() + " convert -p 100 --overwrite -o " + shellQuote(dir.path().string()) + " ";
    const fs::path err = dir.path() / "err.txt";
    // Reads the stderr file afresh on each call, so each step sees only what its own command
    // wrote.
    auto errors = [&] {
        std::ifstream in(err);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };

    // The subshell makes 2> apply to the CLI alone. Off a terminal and without --progress, stderr
    // must stay empty.
    CommandResult r = runCommand("(" + convert + clip + " 2>" + shellQuote(err.string()) + ")");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(errors(), "");

    // Two sources with --progress=0.1 give plain lines numbered [1/2] and [2/2]. Each line holds
    // the counter, the output name and a percentage, optionally followed by speed and ETA.
    r = runCommand("(" + convert + "--progress=0.1 " + clip + " " + clip + " 2>" + shellQuote(err.string()) + ")");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> progress = lines(errors());
    ASSERT_FALSE(progress.empty());
    const std::regex line(R"(\[[12]/2\] clip_320x240_25\.mp4  \d+%(  \d+\.\d× real time  ETA \d\d:\d\d:\d\d)?)");
    for (const std::string& l : progress)
        EXPECT_TRUE(std::regex_match(l, line)) << l;

    // On a terminal one line is redrawn in place, and cleared before each result.
    r = runCommand("script -qec " + shellQuote(convert + clip) + " /dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // \r returns to the start of the line for each redraw. \033[K then erases the rest of the line
    // before the OK result is printed.
    EXPECT_NE(r.output.find("\r[1/1] clip_320x240_25.mp4  "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\r\033[KOK "), std::string::npos) << r.output;
    r = runCommand("script -qec " + shellQuote(convert + "--no-progress " + clip) + " /dev/null");
    // --no-progress suppresses the counter even on a terminal.
    EXPECT_EQ(r.output.find("[1/1]"), std::string::npos) << r.output;
}

TEST(CliCatalogue, FindsPresetsAndShowsOne)
{
    // An H.264 in MKV preset, as a new user would look for one.
    CommandResult r = runCommand(cli() + " catalogue mkv h264");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> rows = lines(r.output);
    ASSERT_EQ(rows.size(), 3u) << r.output;
    EXPECT_EQ(rows[0].rfind("code  category", 0), 0u) << rows[0];
    EXPECT_TRUE(std::regex_search(rows[1], std::regex(R"(^2702 +H264视频 +mkv +h264 1280x720 +mp3 +H\.264高清MKV)")))
        << rows[1];
    // Columns line up in terminal columns, Chinese counting two.
    const auto columnOf = [](const std::string& row, const char* cell) {
        return zemlo::cli::displayWidth(row.substr(0, row.find(cell)));
    };
    EXPECT_EQ(columnOf(rows[1], " mkv "), columnOf(rows[2], " mkv ")) << r.output;
    EXPECT_EQ(columnOf(rows[1], " H.264"), columnOf(rows[2], " HD")) << r.output;

    r = runCommand(cli() + " catalogue");
    // 183 lines are the heading plus all 182 presets.
    EXPECT_EQ(lines(r.output).size(), 183u); // the heading and every preset
    r = runCommand(cli() + " catalogue no-such-codec");
    EXPECT_EQ(r.exitCode, 1);
    // A search with no match exits 1, and the whole output is that single line.
    EXPECT_EQ(r.output, "zemlo-cli catalogue: no preset matches\n");
    r = runCommand(cli() + " catalogue --json --ext mp4");
    // --json together with --ext is refused as a usage error, exit 2.
    EXPECT_EQ(r.exitCode, 2) << r.output;

    r = runCommand(cli() + " preset 2702");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each option lists its choices as plain form followed by the entry text in parentheses, and *
    // marks the default. For 2702, the frame rate defaults to 25 and the aspect to keep.
    for (const char* part : {"H.264高清MKV视频格式(*.mkv)", "video h264 1280x720, audio mp3",
                             "--frame-rate      keep (保持原帧速率), 10 (10.00)", "*25 (25.00)",
                             "--aspect          *keep (保持原视频模式), 4:3 (普通视频4:3模式), 16:9 (宽屏视频16:9模式)"})
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
    r = runCommand(cli() + " preset --json 2702");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // index is the preset's position in its category: 2702 = (26 + 1) * 100 + 2.
    EXPECT_EQ(r.output.rfind("{\"index\":2,\"code\":2702,", 0), 0u) << r.output;
    r = runCommand(cli() + " preset 27");
    // No preset has code 27, and this counts as a usage error, exit 2.
    EXPECT_EQ(r.exitCode, 2);
}
