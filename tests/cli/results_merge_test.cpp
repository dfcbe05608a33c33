// What a person running zemlo-cli in scripts relies on beyond the conversions: where failures are
// told (standard error as well as the results, once on a shared stream), --quiet, the licence and
// bug address, and `results merge` over the JSON Lines of several runs.

#include "cli/cli_command.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::CommandResult;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because the
// stream iterator starts at its end.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Overwrites the file with exactly the text given.
void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a fresh folder holding good.mp3 (a real audio clip), bad.mp3 (text that cannot be
// decoded) and an empty out folder for the conversions.
class ScriptUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(zemlo::test::audioClip(), dir_.path() / "good.mp3");
        writeFile(dir_.path() / "bad.mp3", "not a sound at all");
        fs::create_directories(dir_.path() / "out");
    }

    // Runs in the folder; standard output and error into their own files.
    int run(const std::string& args)
    {
        // Changes into the folder so that relative names in args and in the printed paths
        // ("out/good.") resolve there. The stdout and stderr files are rewritten on every call, so
        // out() and err() show only the last run.
        return runCommand("(cd " + shellQuote(dir_.path().string()) + " && " + cli() + " " + args + " >stdout 2>stderr)")
            .exitCode;
    }
    std::string out() const { return readFile(dir_.path() / "stdout"); }
    std::string err() const { return readFile(dir_.path() / "stderr"); }

    TempDir dir_;
};

TEST_F(ScriptUse, FailuresReachStandardErrorOnceAndQuietKeepsOnlyThem)
{
    // Exits 1 because one of the two files fails.
    EXPECT_EQ(run("convert -p 100 --no-progress -o out good.mp3 bad.mp3"), 1);
    EXPECT_NE(out().find("OK good.mp3 -> out/good."), std::string::npos) << out();
    EXPECT_NE(out().find("FAILED bad.mp3: "), std::string::npos) << out();
    EXPECT_NE(err().find("FAILED bad.mp3: "), std::string::npos) << err();
    // Success lines go to standard output only.
    EXPECT_EQ(err().find("OK "), std::string::npos) << err();

    // One stream for both (2>&1): the failure is written once.
    const CommandResult both = runCommand("cd " + shellQuote(dir_.path().string()) + " && " + cli() +
                                          " convert -p 100 -o out bad.mp3 2>&1");
    EXPECT_EQ(both.exitCode, 1);
    // Counts every occurrence, searching again from one past each hit.
    size_t count = 0;
    for (size_t at = both.output.find("FAILED bad.mp3"); at != std::string::npos; at = both.output.find("FAILED bad.mp3", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << both.output;

    // --json keeps its lines on standard output; the failure is also told as text on error.
    EXPECT_EQ(run("convert -p 100 --quiet --json -o out good.mp3 bad.mp3"), 1);
    // With --quiet, the successful file's JSON line is dropped and only the failed one is kept.
    EXPECT_EQ(out().find("good.mp3"), std::string::npos) << out();
    EXPECT_NE(out().find("\"status\":\"failed\""), std::string::npos) << out();
    EXPECT_NE(err().find("FAILED bad.mp3: "), std::string::npos) << err();

    // A quiet run where everything succeeds prints nothing on either stream, and a quiet dry run
    // prints nothing on standard output.
    EXPECT_EQ(run("convert -p 100 -q -o out good.mp3"), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
    EXPECT_EQ(run("convert -p 100 -q -n -o out good.mp3"), 0);
    EXPECT_EQ(out(), "");
}

TEST_F(ScriptUse, VersionNamesTheLicenceAndEveryHelpEndsWithWhereToReportBugs)
{
    EXPECT_EQ(run("--version"), 0);
    EXPECT_NE(out().find("GPL-3.0-or-later"), std::string::npos) << out();
    // The first newline after the last "Report bugs to <" must be the final character, so the
    // address is the last line.
    for (const std::string help : {"--help", "convert --help", "results --help", "probe --help"}) {
        EXPECT_EQ(run(help), 0) << help;
        const std::string text = out();
        const size_t at = text.rfind("Report bugs to <");
        ASSERT_NE(at, std::string::npos) << help;
        EXPECT_EQ(text.find('\n', at), text.size() - 1) << help << ": the bug address is not the last line";
    }
}

// Lines as convert --json writes them, for runs that took part of a batch.
std::string line(const std::string& input, const std::string& status, const std::string& output = "")
{
    // Output is null when not given, and reason is null only for "ok". Other statuses get "why",
    // which is why the expected text lines read "FAILED b.mp4: why".
    return "{\"input\":\"" + input + "\",\"output\":" + (output.empty() ? "null" : "\"" + output + "\"") +
           ",\"status\":\"" + status + "\",\"reason\":" + (status == "ok" ? "null" : "\"why\"") +
           ",\"duration\":1.000,\"elapsed\":0.500}\n";
}

TEST_F(ScriptUse, MergedResultsShowEveryFailureAndTheirExitTellsIt)
{
    // Each case is one merge over result files named r0.jsonl, r1.jsonl and so on, in the order of
    // files.
    struct Case {
        const char* what;
        std::vector<std::string> files; // the contents of the result files, one a run
        int exit;
        std::vector<std::string> lines; // standard output, in order
        std::string summary;            // in the last line of standard error
    };
    // For example, in "a failure in one share" r0 holds a.mp4 ok and r1 holds b.mp4 failed, giving
    // OK then FAILED, exit 1 and "2 files: 1 converted, 1 failed". The first case's extra blank
    // line must be skipped, an ok wins over a failure in either order, two different outputs for
    // one input are a failure naming each file and line, and an unreadable line is counted but not
    // printed.
    const std::vector<Case> cases = {
        {"two shares, all converted",
         {line("a/x.mp4", "ok", "o/a/x.mkv"), line("e/x.mp4", "ok", "o/e/x.mkv") + "\n"},
         0, {"OK a/x.mp4 -> o/a/x.mkv", "OK e/x.mp4 -> o/e/x.mkv"}, "2 files: 2 converted"},
        {"a failure in one share",
         {line("a.mp4", "ok", "o/a.mkv"), line("b.mp4", "failed")},
         1, {"OK a.mp4 -> o/a.mkv", "FAILED b.mp4: why"}, "2 files: 1 converted, 1 failed"},
        {"a retried share converted what the first try did not",
         {line("b.mp4", "failed") + line("c.mp4", "stopped"), line("b.mp4", "ok", "o/b.mkv") + line("c.mp4", "ok", "o/c.mkv")},
         0, {"OK b.mp4 -> o/b.mkv", "OK c.mp4 -> o/c.mkv"}, "2 files: 2 converted"},
        {"a later failure does not undo a conversion",
         {line("b.mp4", "ok", "o/b.mkv"), line("b.mp4", "failed")},
         0, {"OK b.mp4 -> o/b.mkv"}, "1 file: 1 converted"},
        {"one source converted to two outputs",
         {line("a.mp4", "ok", "o/a.mkv"), line("a.mp4", "ok", "o/a_1.mkv")},
         1, {"FAILED a.mp4: converted twice to different outputs: o/a.mkv (r0.jsonl:1) and o/a_1.mkv (r1.jsonl:1)"},
         "1 file: 0 converted, 1 failed"},
        {"runs that left nothing", {"", "\n"}, 1, {}, "no results in the files given"},
        {"a line that is not a result",
         {line("a.mp4", "ok", "o/a.mkv") + "{\"input\":\"b.mp4\"\n"},
         1, {"OK a.mp4 -> o/a.mkv"}, "1 file: 1 converted; 1 unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string names;
        // The names written here are the ones the merge cites in its conflict message, such as
        // r0.jsonl:1.
        for (size_t i = 0; i < c.files.size(); ++i) {
            writeFile(dir_.path() / ("r" + std::to_string(i) + ".jsonl"), c.files[i]);
            names += " r" + std::to_string(i) + ".jsonl";
        }
        EXPECT_EQ(run("results merge" + names), c.exit);
        std::vector<std::string> got;
        std::istringstream in(out());
        for (std::string l; std::getline(in, l);)
            got.push_back(l);
        EXPECT_EQ(got, c.lines); // one line per source, in name order
        EXPECT_NE(err().find(c.summary), std::string::npos) << err();
        // Every line that is not a success must also reach standard error.
        for (const std::string& l : c.lines) {
            if (l.rfind("OK ", 0) != 0) {
                EXPECT_NE(err().find(l), std::string::npos) << "not on standard error: " << l;
            }
        }
        // Each case removes its own result files before the next one writes.
        for (size_t i = 0; i < c.files.size(); ++i)
            fs::remove(dir_.path() / ("r" + std::to_string(i) + ".jsonl"));
    }

    // A result file that cannot be read is a failure, not an empty share.
    EXPECT_EQ(run("results merge missing.jsonl"), 1);
    // A missing result file is named on standard error.
    EXPECT_NE(err().find("missing.jsonl: cannot be read"), std::string::npos) << err();
    // "results" without a subcommand is a usage error.
    EXPECT_EQ(run("results"), 2);
}

TEST_F(ScriptUse, MergedJsonKeepsTheRunsOwnLinesAndReadsConvertOutput)
{
    // The first run's JSON is renamed before the second run rewrites stdout.
    ASSERT_EQ(run("convert -p 100 --json -o out good.mp3"), 0);
    fs::rename(dir_.path() / "stdout", dir_.path() / "1.jsonl");
    ASSERT_EQ(run("convert -p 100 --json -o out bad.mp3"), 1);
    fs::rename(dir_.path() / "stdout", dir_.path() / "2.jsonl");
    EXPECT_EQ(run("results merge --json 1.jsonl 2.jsonl"), 1);
    // The merged output follows the order of source names, not of the files: bad.mp3 (in 2.jsonl)
    // sorts before good.mp3 (in 1.jsonl), so 2.jsonl's line comes first.
    EXPECT_EQ(out(), readFile(dir_.path() / "2.jsonl") + readFile(dir_.path() / "1.jsonl"));
    EXPECT_NE(err().find("2 files: 1 converted, 1 failed"), std::string::npos) << err();
}

} // namespace
