/*
 * Runs zemlo-cli probe in a shell as a child process and checks what it reports, both as JSON
 * Lines and as text, along with its exit status. The JSON test builds its inputs in a temporary
 * folder: a copied clip under a Chinese name with a space, a zero-byte file, and a name that is
 * not UTF-8. It then parses each output line with jsonLines and checks every field of every
 * stream. The text test checks the mixed success and failure case, the shape of usage errors with
 * exit 2, and the effect of "--".
 */
#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;
using zemlo::test::Json;
using zemlo::test::JsonReader;

namespace {

using zemlo::test::cli;

// Arguments are pasted into the command unquoted, so callers must pass paths through shellQuote
// themselves.
zemlo::test::CommandResult probe(const std::string& args) { return runCommand(cli() + " probe " + args); }

} // namespace

// JSON Lines: one object per file, in the order given, with the field names convert uses too.
TEST(CliProbe, JsonDescribesEveryFileAndEveryStream)
{
    TempDir dir;
    // A non-ASCII name with a space, checked to come back unchanged in "input".
    const fs::path video = dir.path() / "视频 one.mp4";
    fs::copy_file(zemlo::test::standardClip(), video);
    const fs::path empty = dir.path() / "empty.avi";
    // A zero-byte file, which must fail with a reason that mentions "empty".
    std::ofstream(empty).close();
    // A name that is not UTF-8 must still give valid JSON.
    const fs::path oddName = dir.path() / std::string("bad\xff\"name.mp3");
    fs::copy_file(zemlo::test::audioClip(), oddName);

    // Standard error is thrown away inside the subshell so the captured output holds only the JSON
    // lines; any other text would make jsonLines throw. The exit status is 1 because one of the
    // three files fails.
    const auto result = runCommand("(" + cli() + " probe --json " + shellQuote(video.string()) + " " +
                                   shellQuote(empty.string()) + " " + shellQuote(oddName.string()) + " 2>/dev/null)");
    EXPECT_EQ(result.exitCode, 1);
    std::vector<Json> lines;
    ASSERT_NO_THROW(lines = zemlo::test::jsonLines(result.output)) << result.output;
    // One line per argument, in the order given: the video, the empty file, then the odd name.
    ASSERT_EQ(lines.size(), 3u) << result.output;

    const Json& v = lines[0];
    EXPECT_EQ(v["input"].text(), video.string());
    EXPECT_EQ(v["status"].text(), "ok");
    EXPECT_TRUE(v["reason"].isNull());
    EXPECT_NEAR(v["duration"].number(), 2.0, 0.1);
    // The size reported must equal the byte size of the copied file.
    EXPECT_EQ(v["size"].number(), static_cast<double>(fs::file_size(video)));
    EXPECT_NE(v["format"].text().find("mp4"), std::string::npos);
    ASSERT_EQ(v["streams"].array().size(), 2u);
    const Json& vs = v["streams"].array()[0];
    const Json& as = v["streams"].array()[1];
    EXPECT_EQ(vs["type"].text(), "video");
    EXPECT_EQ(vs["codec"].text(), "h264");
    EXPECT_EQ(vs["width"].number(), 320);
    EXPECT_EQ(vs["height"].number(), 240);
    EXPECT_EQ(vs["frame_rate"].number(), 25);
    EXPECT_NEAR(vs["duration"].number(), 2.0, 0.1);
    // A field that does not apply to a stream's type is present as null rather than left out.
    EXPECT_TRUE(vs["sample_rate"].isNull());
    EXPECT_GT(vs["bit_rate"].number(), 0);
    EXPECT_EQ(as["type"].text(), "audio");
    EXPECT_EQ(as["codec"].text(), "aac");
    EXPECT_EQ(as["sample_rate"].number(), 44100);
    EXPECT_EQ(as["channels"].number(), 2);
    EXPECT_TRUE(as["width"].isNull());

    // A failed file still has the same fields, with a null duration and an empty streams array.
    const Json& e = lines[1];
    EXPECT_EQ(e["status"].text(), "failed");
    EXPECT_NE(e["reason"].text().find("empty"), std::string::npos);
    EXPECT_TRUE(e["duration"].isNull());
    EXPECT_TRUE(e["streams"].array().empty());

    const Json& a = lines[2];
    EXPECT_EQ(a["status"].text(), "ok");
    // The invalid 0xff byte comes back as the replacement-character escape, and the quote is kept.
    EXPECT_EQ(a["input"].text(), (dir.path() / "bad\\ufffd\"name.mp3").string());
    ASSERT_EQ(a["streams"].array().size(), 1u);
    EXPECT_EQ(a["streams"].array()[0]["codec"].text(), "mp3");
}

TEST(CliProbe, TextOutputAndExitStatus)
{
    const std::string video = shellQuote(zemlo::test::standardClip().string());
    const std::string audio = shellQuote(zemlo::test::audioClip().string());

    // Text mode exits 0 when every file succeeds.
    auto result = probe(video + " " + audio);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* part : {"h264", "320x240", "25 fps", "mp3", "44100 Hz"})
        EXPECT_NE(result.output.find(part), std::string::npos) << part << " in\n" << result.output;

    // One missing file sets the exit status to 1, but the good file before it is still described.
    result = probe(video + " /no/such/file.mp4");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("320x240"), std::string::npos);
    EXPECT_NE(result.output.find("FAILED /no/such/file.mp4: File not found"), std::string::npos) << result.output;

    // A usage error is one line and a hint, never the whole usage.
    const std::string usageCases[] = {"", "--json", "--bogus " + video};
    // Each usage error must exit 2, start with the command's prefix, carry the hint, and hold
    // exactly two newlines: one for the message and one for the hint.
    for (const std::string& args : usageCases) {
        result = probe(args);
        EXPECT_EQ(result.exitCode, 2) << args;
        EXPECT_EQ(result.output.rfind("zemlo-cli probe: ", 0), 0u) << result.output;
        EXPECT_NE(result.output.find("\nTry 'zemlo-cli probe --help'.\n"), std::string::npos) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2) << result.output;
    }
    // After "--" a name that starts with a dash is a file.
    result = probe("-- --json");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("FAILED --json"), std::string::npos) << result.output;
}
