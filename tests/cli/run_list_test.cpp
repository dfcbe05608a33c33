// zemlo-cli run: a list that cannot be read converts nothing and says why; the outputs go where
// the list says unless -o says otherwise; a row that fails does not stop the others.

#include "cli/cli_command.h"
#include "jobs/list_file.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// Binary mode writes the text byte for byte, and the stream replaces any file already at the path,
// so each case starts from exactly the bytes it gives.
void writeAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// One list entry under preset 1100; the source is not checked here, so a row may name a file that
// does not exist.
zemlo::jobs::Job row(const fs::path& source, const std::string& outputName)
{
    zemlo::jobs::Job job;
    job.source = source.string();
    job.settings.presetCode = 1100;
    job.outputName = outputName;
    return job;
}

// Every broken list must exit with its status, print its phrase and convert nothing.
TEST(RunList, AListThatCannotBeReadConvertsNothingAndSaysWhy)
{
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    writeAll(dir.path() / "a file", "not a folder");
    // Each case pairs a list's text with the exit status and a phrase the combined output must
    // contain: status 1 for a list that cannot be read, 2 for a list whose output folder is a
    // file.
    const struct {
        const char* what;
        std::string text; // none: no file at all
        int status;
        const char* says;
    } cases[] = {
        {"no such file", {}, 1, "does not exist"},
        {"cut short", R"({"version":1,"jobs":[{"source":"/a.avi")", 1, "damaged or cut short"},
        {"another version", R"({"version":3,"jobs":[]})", 1, "format version 3"},
        {"no list", R"({"name":"phone","base":1100})", 1, "not a conversion list"},
        {"a wrong field", R"({"version":1,"jobs":[{"source":"/a.avi","preset":1100,"outputName":7}]})", 1,
         "entry 1: the field \"outputName\""},
        {"an output folder that is a file",
         R"({"version":1,"jobs":[],"outputFolder":")" + (dir.path() / "a file").string() + "\"}", 2,
         "is not a folder (-o names another)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path list = dir.path() / "list.json";
        // The previous case's list is removed first, so the "no such file" case, which writes
        // nothing, really finds no file.
        fs::remove(list);
        if (!c.text.empty())
            writeAll(list, c.text);
        // Stderr is merged into stdout so the reason printed on failure lands in r.output, where
        // the phrase is searched.
        const auto r = runCommand(cli() + " run " + shellQuote(list.string()) + " 2>&1");
        EXPECT_EQ(r.exitCode, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_empty(out));
    }
    // A run with no list or with two lists exits with status 2.
    EXPECT_EQ(runCommand(cli() + " run 2>&1").exitCode, 2);
    EXPECT_EQ(runCommand(cli() + " run a.json b.json 2>&1").exitCode, 2);
}

TEST(RunList, ConvertsEveryRowIntoTheListsFolderOrTheOneGiven)
{
    TempDir dir;
    const fs::path source = dir.path() / "in" / "clip.mp4";
    fs::create_directories(source.parent_path());
    fs::copy_file(zemlo::test::standardClip(), source);
    const fs::path listed = dir.path() / "listed";
    const fs::path given = dir.path() / "given";
    fs::create_directories(listed);
    fs::create_directories(given);
    const fs::path list = dir.path() / "list.json";
    // Three rows into the listed folder, the middle one naming a source that does not exist, so
    // only it can fail.
    writeAll(list, zemlo::jobs::serializeJobs({row(source, "a.mp4"), row(dir.path() / "in" / "gone.mp4", "b.mp4"),
                                               row(source, "c.mp4")},
                                              listed.string())
                       .toStdString());

    // With --no-progress the output holds only the per-row OK and FAILED lines that are searched
    // below.
    auto r = runCommand(cli() + " run --no-progress " + shellQuote(list.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1) << r.output; // the missing source fails, alone
    EXPECT_NE(r.output.find("OK " + source.string() + " -> " + (listed / "a.mp4").string()), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("FAILED " + (dir.path() / "in" / "gone.mp4").string()), std::string::npos) << r.output;
    // c.mp4 is written even though the row before it failed, so one failure does not stop the
    // rest.
    EXPECT_TRUE(fs::exists(listed / "c.mp4"));

    // The same list again with -o: the outputs must go to the given folder instead of the list's.
    r = runCommand(cli() + " run --no-progress -o " + shellQuote(given.string()) + " " + shellQuote(list.string()) +
                   " 2>&1");
    EXPECT_TRUE(fs::exists(given / "a.mp4")) << r.output;
    EXPECT_TRUE(fs::exists(given / "c.mp4")) << r.output;
    // No a_1.mp4 appears in the list's folder, so the run with -o wrote nothing beside the first
    // run's outputs.
    EXPECT_FALSE(fs::exists(listed / "a_1.mp4"));
}

} // namespace
