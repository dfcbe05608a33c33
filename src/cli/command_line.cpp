/*
 * Turns a command's OptionSpec table into getopt_long's long and short option tables, runs getopt
 * over a copy of the words, and keeps each option with its value in the order given; the remaining
 * words become operands. A parse error comes back as a message naming the option as the user typed
 * it. readCommand turns that error, or --help, into an exit status the caller returns at once. The
 * same tables produce the usage texts, with option titles padded to a common width.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zemlo::cli {

namespace {

// getopt_long reports an option by this value plus its row in the command's table.
constexpr int kLongBase = 0x100;

// An option's title in the usage text, e.g. "-o, --name=VALUE", or "    --name[=VALUE]" when there
// is no short name; the four spaces keep long names lined up.
std::string optionTitle(const OptionSpec& o)
{
    std::string title = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
    title += std::string("--") + o.name;
    if (o.valueName)
        title += o.valueOptional ? std::string("[=") + o.valueName + "]" : std::string("=") + o.valueName;
    return title;
}

// Matches exact long names only; getopt_long handles prefixes itself.
const OptionSpec* findLong(const CommandSpec& command, std::string_view name)
{
    for (const OptionSpec& o : command.options) {
        if (name == o.name)
            return &o;
    }
    return nullptr;
}

// getopt_long's own messages name the program, not the command; ours say what went wrong
// with the word as typed.
std::string unknownOptionMessage(const CommandSpec& command, const std::string& word, int optionCode)
{
    // A known long option given a value it does not take comes back with its own code.
    if (optionCode >= kLongBase)
        return "option '--" + std::string(command.options[static_cast<size_t>(optionCode - kLongBase)].name) +
               "' takes no value";
    // A short option letter that getopt did not know.
    if (optionCode)
        return std::string("unknown option '-") + static_cast<char>(optionCode) + "'";
    if (word.rfind("--", 0) != 0)
        return "unknown option '" + word + "'";
    // The name stops at '='; without one, find gives npos and substr takes the rest, so "--outp=x"
    // and "--outp" both give "outp".
    const std::string name = word.substr(2, word.find('=') - 2);
    // An exact no-value option given "=value", as in "--json=1".
    if (const OptionSpec* exact = findLong(command, name); exact && !exact->valueName)
        return "option '--" + name + "' takes no value";
    // Collects every long name the typed one begins; two or more mean getopt refused the prefix as
    // ambiguous.
    std::vector<std::string> candidates;
    for (const OptionSpec& o : command.options) {
        if (std::string_view(o.name).rfind(name, 0) == 0)
            candidates.push_back(std::string("--") + o.name);
    }
    if (candidates.size() > 1) {
        std::string message = "option '--" + name + "' is ambiguous; it could be";
        for (const std::string& c : candidates)
            message += " " + c;
        return message;
    }
    // A unique prefix of a no-value option given a value, as in "--js=1" for --json.
    if (candidates.size() == 1)
        return "option '" + candidates.front() + "' takes no value";
    return "unknown option '--" + name + "'";
}

} // namespace

bool CommandLine::has(const std::string& name) const
{
    return std::any_of(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
}

std::optional<std::string> CommandLine::value(const std::string& name) const
{
    // Searched from the end, so "--name a --name b" gives "b"; an option present without a value
    // gives "".
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->name == name)
            return it->value;
    }
    return std::nullopt;
}

ParseOutcome parseCommandLine(const CommandSpec& command, const std::vector<std::string>& args)
{
    ParseOutcome outcome;
    std::vector<option> longOptions;
    // ':' first: a missing value is told apart from an unknown option.
    std::string shortOptions = ":";
    for (size_t i = 0; i < command.options.size(); ++i) {
        const OptionSpec& o = command.options[i];
        const int hasArg = !o.valueName ? no_argument : o.valueOptional ? optional_argument : required_argument;
        // flag is null, so getopt_long returns kLongBase plus the row; that value is above every
        // short letter and maps straight back into command.options.
        longOptions.push_back({o.name, hasArg, nullptr, kLongBase + static_cast<int>(i)});
        if (o.shortName) {
            shortOptions += o.shortName;
            // One ':' means the value is required, two make it optional, as in "o::".
            if (o.valueName)
                shortOptions += o.valueOptional ? "::" : ":";
        }
    }
    // getopt_long stops at this all-zero row.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::string program = std::string("zemlo-cli ") + command.name;
    // getopt_long takes char* and may reorder the argv pointers; words keeps mutable copies alive
    // for the whole parse and leaves args untouched.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    // getopt keeps its place in globals: start afresh for every parse.
    optind = 0;
    // Turns off getopt's own messages; unknownOptionMessage writes ours instead.
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1)
            break;
        if (c == '?') {
            // argv[optind - 1] is the word getopt last stepped past; the message quotes it when
            // optopt is 0.
            outcome.error = unknownOptionMessage(command, argv[optind - 1], optopt);
            return outcome;
        }
        if (c == ':') {
            const OptionSpec* o = nullptr;
            // optopt holds either the long row code or the short letter of the option that is
            // missing its value.
            if (optopt >= kLongBase)
                o = &command.options[static_cast<size_t>(optopt - kLongBase)];
            for (const OptionSpec& candidate : command.options) {
                if (!o && candidate.shortName == optopt)
                    o = &candidate;
            }
            outcome.error = o ? "option '--" + std::string(o->name) + "' needs a value (" + o->valueName + ")"
                              : "an option needs a value";
            return outcome;
        }
        const OptionSpec* o = nullptr;
        // Long codes map back by row; short letters are found by searching the table.
        if (c >= kLongBase) {
            o = &command.options[static_cast<size_t>(c - kLongBase)];
        } else {
            for (const OptionSpec& candidate : command.options) {
                if (candidate.shortName == c)
                    o = &candidate;
            }
        }
        if (!o) {
            outcome.error = "unknown option";
            return outcome;
        }
        // Options without a value, and optional ones given bare, are stored with "", so has()
        // finds them.
        outcome.line.options.push_back({o->name, o->valueName && optarg ? optarg : ""});
    }
    // getopt has moved the operands to the end, from optind on; a "--" ends the options and is not
    // kept.
    for (int i = optind; i < argc; ++i)
        outcome.line.operands.emplace_back(argv[static_cast<size_t>(i)]);
    return outcome;
}

std::string usageText(const CommandSpec& command)
{
    std::string text = std::string("usage: zemlo-cli ") + command.name + " [OPTION]... " + command.operands + "\n";
    text += std::string(command.summary) + "\n\noptions:\n";
    // The longest title sets the width; every help text then starts at column width + 4.
    size_t width = 0;
    for (const OptionSpec& o : command.options)
        width = std::max(width, optionTitle(o).size());
    for (const OptionSpec& o : command.options) {
        const std::string title = optionTitle(o);
        text += "  " + title + std::string(width - title.size() + 2, ' ');
        // Help texts may run over several lines; the later ones line up with the first.
        for (const char* p = o.help; *p; ++p) {
            text += *p;
            if (*p == '\n')
                text += std::string(width + 4, ' ');
        }
        text += "\n";
    }
    // A null or empty details adds nothing.
    if (command.details && *command.details)
        text += std::string("\n") + command.details;
    return text + kReportBugsText;
}

std::string mainUsageText()
{
    std::string text = "usage: zemlo-cli COMMAND [OPTION]... [ARG]...\n"
                       "Converts video and audio files with the presets of the catalogue.\n\ncommands:\n";
    for (const CommandSpec& c : commands()) {
        const std::string name = c.name;
        // Names are padded to 12 columns, so summaries start at column 14: "convert" (7) gets 5
        // spaces, and a name of 11 or more gets one.
        text += "  " + name + std::string(12 - std::min<size_t>(name.size(), 11), ' ') + c.summary + "\n";
    }
    text += "\n  -h, --help  show this text; 'zemlo-cli COMMAND --help' shows a command's options\n"
            "  --version   show the version and the licence\n";
    return text + kReportBugsText;
}

ReadCommand readCommand(const char* name, const std::vector<std::string>& args)
{
    // name must be one of the commands in commands().
    const CommandSpec& command = *findCommand(name);
    ParseOutcome parsed = parseCommandLine(command, args);
    ReadCommand read{command, std::move(parsed.line), std::nullopt};
    // A parse error takes precedence over --help: "--help --bogus" reports the error and returns
    // kExitUsage.
    if (!parsed.error.empty()) {
        read.answered = usageError(command, parsed.error);
    } else if (read.line.has("help")) {
        std::fputs(usageText(command).c_str(), stdout);
        read.answered = kExitOk;
    }
    return read;
}

int usageError(const CommandSpec& command, const std::string& message)
{
    // Writes two lines on standard error: the message under the command's name, then the hint to
    // its --help.
    std::fprintf(stderr, "zemlo-cli %s: %s\nTry 'zemlo-cli %s --help'.\n", command.name, message.c_str(),
                 command.name);
    return kExitUsage;
}

} // namespace zemlo::cli
