// File names as Linux allows them: control characters, bytes that are not UTF-8, the longest
// names a folder takes. Every result stays one line a script can read back, and runs into one
// folder never spin or lose a file.

#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::CommandResult;
using zemlo::test::Json;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string fromBase64(const std::string& text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const size_t value = kDigits.find(c);
        if (value == std::string::npos)
            throw std::runtime_error("not base64");
        bits = (bits << 6) | unsigned(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::set<std::string> listFolder(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A newline in a name must not split its line, nor an ESC reach the terminal; a backslash is
// doubled so that the escapes can be read back.
TEST(CliOddNames, TextLinesEscapeControlCharactersInNames)
{
    TempDir dir;
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"new\nline.mp4", "new\\nline"},
        {"esc\x1b[31mred.mp4", "esc\\x1b[31mred"},
        {"tab\there.mp4", "tab\\there"},
        {"back\\slash.mp4", "back\\\\slash"},
        {"c1\xc2\x9b" "2J.mp4", "c1\\xc2\\x9b2J"},
        {"视频.mp4", "视频"},
    };
    std::string inputs;
    for (const auto& c : cases) {
        fs::copy_file(zemlo::test::audioClip(), dir.path() / c.name);
        inputs += " " + shellQuote((dir.path() / c.name).string());
    }
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    const CommandResult r =
        runCommand("(" + cli() + " convert -p 200 -o " + shellQuote(out.string()) + inputs + " 2>/dev/null)");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = linesOf(r.output);
    ASSERT_EQ(lines.size(), std::size(cases)) << r.output;
    std::set<std::string> expected;
    for (const auto& c : cases)
        expected.insert("OK " + dir.path().string() + "/" + c.shown + ".mp4 -> " + out.string() + "/" + c.shown + ".mp3");
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);

    // So does probe's description.
    const CommandResult probed =
        runCommand("(" + cli() + " probe " + shellQuote((dir.path() / cases[0].name).string()) + " 2>/dev/null)");
    EXPECT_EQ(probed.output.rfind("File: " + dir.path().string() + "/new\\nline.mp4\n", 0), 0u) << probed.output;

    // A failure's reason names the file the same way.
    std::ofstream(dir.path() / "bad\nname.mp4") << "not a video";
    const CommandResult bad = runCommand("(" + cli() + " convert -p 200 -o " + shellQuote(out.string()) + " " +
                                         shellQuote((dir.path() / "bad\nname.mp4").string()) + " 2>/dev/null)");
    EXPECT_EQ(bad.exitCode, 1);
    ASSERT_EQ(linesOf(bad.output).size(), 1u) << bad.output;
    EXPECT_EQ(bad.output.rfind("FAILED " + dir.path().string() + "/bad\\nname.mp4: ", 0), 0u) << bad.output;
}

// A title is the file's own text, written by anybody: in probe's description it stays on its line
// and no escape sequence in it reaches the terminal; the JSON form carries it exactly, escaped.
TEST(CliOddNames, TitlesWithControlCharactersAreEscapedInProbesOutput)
{
    TempDir dir;
    const struct {
        std::string title;
        std::string shown;    // in the text form
        std::string jsonText; // as the test's JSON reader gives it (\u escapes kept)
    } cases[] = {
        {"clear\x1b[2Jscreen", "clear\\x1b[2Jscreen", "clear\\u001b[2Jscreen"},
        {"two\nlines", "two\\nlines", "two\nlines"},
        {"c1\xc2\x9b" "31m bell\x07", "c1\\xc2\\x9b31m bell\\x07", "c1\\u009b31m bell\\u0007"},
        {"back\\slash 标题", "back\\\\slash 标题", "back\\slash 标题"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.shown);
        const fs::path file = dir.path() / ("titled" + std::to_string(i) + ".mkv");
        const CommandResult made = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(zemlo::test::audioClip().string()) +
                                              " -c copy -metadata title=" + shellQuote(c.title) + " " +
                                              shellQuote(file.string()) + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;

        const CommandResult text = runCommand("(" + cli() + " probe " + shellQuote(file.string()) + " 2>/dev/null)");
        ASSERT_EQ(text.exitCode, 0) << text.output;
        const std::vector<std::string> lines = linesOf(text.output);
        const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Title: ", 0) == 0; });
        ASSERT_NE(title, lines.end()) << text.output;
        EXPECT_EQ(*title, "Title: " + c.shown);
        ASSERT_NE(title + 1, lines.end());
        EXPECT_EQ((title + 1)->rfind("Duration: ", 0), 0u) << text.output;
        for (const std::string& control : {std::string("\x1b"), std::string("\x07"), std::string("\xc2\x9b")})
            EXPECT_EQ(text.output.find(control), std::string::npos) << text.output;

        const CommandResult json = runCommand("(" + cli() + " probe --json " + shellQuote(file.string()) + " 2>/dev/null)");
        ASSERT_EQ(json.exitCode, 0) << json.output;
        ASSERT_EQ(linesOf(json.output).size(), 1u) << json.output;
        EXPECT_EQ(zemlo::test::JsonReader(json.output).document()["title"].text(), c.jsonText);
        for (const std::string& control : {std::string("\x1b"), std::string("\x07"), std::string("\xc2\x9b")})
            EXPECT_EQ(json.output.find(control), std::string::npos) << json.output;
    }
}

// JSON cannot hold bytes that are not UTF-8: such a name comes with its bytes in base64 beside it,
// and a script finds the very file from them.
TEST(CliOddNames, JsonCarriesNamesThatAreNotUtf8Losslessly)
{
    TempDir dir;
    const std::string odd = "latin1-\xe9t\xe9.mp4"; // ISO 8859-1 bytes
    const std::string plain = "视频.mp4";
    for (const std::string& name : {odd, plain})
        fs::copy_file(zemlo::test::audioClip(), dir.path() / name);
    const std::string in = shellQuote((dir.path() / odd).string()) + " " + shellQuote((dir.path() / plain).string());
    const std::string out = shellQuote(dir.path().string());
    const struct {
        const char* what;
        std::string command;
        bool hasOutput;
    } cases[] = {
        {"dry run", cli() + " convert --json -n -p 200 -o " + out + " " + in, true},
        {"convert", cli() + " convert --json -p 200 -o " + out + " " + in, true},
        {"probe", cli() + " probe --json " + in, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r = runCommand("(" + c.command + " 2>/dev/null)");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<Json> lines = zemlo::test::jsonLines(r.output);
        ASSERT_EQ(lines.size(), 2u) << r.output;
        std::set<std::string> inputs;
        for (const Json& line : lines) {
            const std::vector<std::string> keys = zemlo::test::keysOf(line);
            const bool oddOne = std::count(keys.begin(), keys.end(), "input_bytes") == 1;
            const std::string input = oddOne ? fromBase64(line["input_bytes"].text()) : line["input"].text();
            inputs.insert(input);
            if (!oddOne) {
                EXPECT_EQ(input, (dir.path() / plain).string());
                EXPECT_EQ(std::count(keys.begin(), keys.end(), "output_bytes"), 0);
                continue;
            }
            EXPECT_EQ(input, (dir.path() / odd).string());
            EXPECT_NE(line["input"].text().find("\\ufffd"), std::string::npos); // still readable as text
            if (c.hasOutput) {
                const std::string output = fromBase64(line["output_bytes"].text());
                EXPECT_EQ(output, (dir.path() / "latin1-\xe9t\xe9.mp3").string());
            }
        }
        EXPECT_EQ(inputs.size(), 2u);
    }
    EXPECT_TRUE(fs::exists(dir.path() / "latin1-\xe9t\xe9.mp3"));
}

// Two runs at once convert sources with a 251-byte stem into one folder: the first name, 255
// bytes, can be taken by either, and the other run's number only fits with the stem cut.
TEST(CliOddNames, TwoRunsRacingForTheLongestNameBothFinish)
{
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    // 251 bytes: 83 Chinese characters and "xx".
    std::string stem;
    for (int i = 0; i < 83; ++i)
        stem += "视";
    stem += "xx";
    const fs::path source = dir.path() / "in" / (stem + ".mp4");
    fs::create_directories(source.parent_path());
    fs::copy_file(zemlo::test::standardClip(), source);
    const std::string run = "timeout 120 " + cli() + " convert --preset 100 --output-dir " + shellQuote(out.string()) +
                            " " + shellQuote(source.string());
    const CommandResult r = runCommand("(" + run + " > " + shellQuote((dir.path() / "1.log").string()) + " 2>&1 & " +
                                       run + " > " + shellQuote((dir.path() / "2.log").string()) +
                                       " 2>&1; a=$?; wait $!; b=$?; echo $a $b)");
    EXPECT_EQ(r.output, "0 0\n");
    std::set<std::string> written;
    for (const char* log : {"1.log", "2.log"}) {
        std::ifstream in(dir.path() / log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t arrow = text.find(" -> ");
        ASSERT_EQ(text.rfind("OK ", 0), 0u) << text;
        ASSERT_NE(arrow, std::string::npos) << text;
        written.insert(text.substr(arrow + 4, text.size() - arrow - 5));
    }
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(listFolder(out).size(), 2u); // the two outputs, nothing left over
    for (const std::string& output : written) {
        EXPECT_LE(fs::path(output).filename().string().size(), 255u) << output;
        EXPECT_EQ(fs::path(output).extension(), ".avi");
        EXPECT_EQ(zemlo::test::probeOutput(output).video("codec_name"), "mpeg4") << output;
    }
}

} // namespace
