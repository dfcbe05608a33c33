// Option parsing of zemlo-cli's commands, in process.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace zemlo::cli;

// Splits on whitespace without any quoting, so no case uses a value containing a space.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// "name=value" for every option in order, then "| operand" for each operand.
std::string summary(const CommandLine& line)
{
    // A flag without a value prints as "name=". With no options, the operands start with " | ", as
    // the probe cases expect.
    std::string out;
    for (const auto& o : line.options)
        out += (out.empty() ? "" : " ") + o.name + "=" + o.value;
    for (const auto& operand : line.operands)
        out += " | " + operand;
    return out;
}

} // namespace

TEST(CommandLine, AcceptsTheUsualFormsOfOptions)
{
    const CommandSpec& convert = *findCommand("convert");
    // --reso expands because only one long option starts with it. -rj2 bundles the flags r and j,
    // with 2 as j's value, and -0T - bundles two flags followed by the list name. Options may
    // follow operands. Short options take their value attached or as the next word, long ones
    // after = or as the next word.
    const struct {
        const char* args;
        const char* parsed;
    } cases[] = {
        {"--preset=101 a.mp4", "preset=101 | a.mp4"},
        {"--preset 101 a.mp4", "preset=101 | a.mp4"},
        {"-p 101 a.mp4", "preset=101 | a.mp4"},
        {"-p101 a.mp4", "preset=101 | a.mp4"},
        {"--reso=1280x720 a.mp4", "resolution=1280x720 | a.mp4"}, // a unique prefix
        {"a.mp4 -p 101 b.mp4", "preset=101 | a.mp4 | b.mp4"}, // options after files
        {"-rj2 -o out d", "recursive= threads=2 output-dir=out | d"},
        {"-0T - -p 1", "null= files-from=- preset=1"},
        {"-p 1 -- -h --json", "preset=1 | -h | --json"},      // "--" ends the options
        {"-p 1 - a", "preset=1 | - | a"},                     // a lone dash is a name
        {"--progress --progress=2.5", "progress= progress=2.5"},
        {"--frame-rate 25 --frame-rate=30", "frame-rate=25 frame-rate=30"},
    };
    for (const auto& c : cases) {
        // Each case starts from the same spec, so the cases cannot affect one another except
        // through the parser's own state.
        const ParseOutcome outcome = parseCommandLine(convert, words(c.args));
        EXPECT_EQ(outcome.error, "") << c.args;
        EXPECT_EQ(summary(outcome.line), c.parsed) << c.args;
    }
    // The last of a repeated option counts.
    EXPECT_EQ(parseCommandLine(convert, words("--frame-rate 25 --frame-rate=30")).line.value("frame-rate"), "30");
}

TEST(CommandLine, ErrorsSayWhatWasWrongInOneLine)
{
    const CommandSpec& convert = *findCommand("convert");
    // A missing value names the option by its long name and placeholder, even when it was given as
    // -p. An ambiguous prefix lists every long option it could stand for.
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"--bogus a", "unknown option '--bogus'"},
        {"--bogus=1 a", "unknown option '--bogus'"},
        {"-x a", "unknown option '-x'"},
        {"a -p", "option '--preset' needs a value (PRESET)"},
        {"a --preset", "option '--preset' needs a value (PRESET)"},
        {"--json=yes a", "option '--json' takes no value"},
        {"--o out a", "option '--o' is ambiguous; it could be --output-dir --overwrite"},
        {"--pr 1 a", "option '--pr' is ambiguous; it could be --preset --preset-file --priority --progress"},
    };
    for (const auto& c : cases) {
        const ParseOutcome outcome = parseCommandLine(convert, words(c.args));
        EXPECT_EQ(outcome.error, c.error) << c.args;
        // Every error must fit on one line.
        EXPECT_EQ(outcome.error.find('\n'), std::string::npos);
    }
}

// Parsing twice in one process starts afresh each time (getopt keeps its place in globals).
TEST(CommandLine, EachParseStartsAfresh)
{
    // The third call fails partway through, and the fourth must still read its operand from the
    // start. Changing the order of these calls would weaken what is checked.
    const CommandSpec& probe = *findCommand("probe");
    EXPECT_EQ(summary(parseCommandLine(probe, words("--json a b c")).line), "json= | a | b | c");
    EXPECT_EQ(summary(parseCommandLine(probe, words("x --json")).line), "json= | x");
    EXPECT_EQ(parseCommandLine(probe, words("-q")).error, "unknown option '-q'");
    EXPECT_EQ(summary(parseCommandLine(probe, words("y")).line), " | y");
}

// Every option of every command shows in its usage, and each command in the main usage.
TEST(CommandLine, UsageTextsComeFromTheTables)
{
    const std::string main = mainUsageText();
    for (const CommandSpec& command : commands()) {
        // The main usage shows each command with two spaces before its name and one space after.
        EXPECT_NE(main.find(std::string("  ") + command.name + " "), std::string::npos) << command.name;
        const std::string usage = usageText(command);
        EXPECT_EQ(usage.rfind(std::string("usage: zemlo-cli ") + command.name, 0), 0u);
        for (const OptionSpec& o : command.options) {
            EXPECT_NE(usage.find(std::string("--") + o.name), std::string::npos) << o.name;
            if (o.shortName) {
                // Short and long names appear together, as in "-p, --preset".
                EXPECT_NE(usage.find(std::string("-") + o.shortName + ", --" + o.name), std::string::npos) << o.name;
            }
        }
    }
}
