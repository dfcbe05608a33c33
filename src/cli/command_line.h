#pragma once
// zemlo-cli's commands and options as data. The usage texts (and, from them, a manual page and
// shell completion) are made from these tables; parsing follows them through getopt_long:
// "--opt=value" and "--opt value", bundled short options, unique prefixes of long names, options
// after file names, and "--" ending the options.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zemlo::cli {

struct OptionSpec {
    const char* name;      // long name, without "--"
    char shortName;        // 0: none
    const char* valueName; // nullptr: takes no value
    const char* help;
    bool valueOptional = false; // only as "--name=value"; "--name" alone gives ""
};

struct CommandSpec {
    const char* name;     // "convert"
    const char* operands; // "FILE...", shown after the options in the synopsis
    const char* summary;  // one line, for the command list
    std::span<const OptionSpec> options;
    const char* details;  // what follows the options in the usage text: notes, examples
};

// The commands in the order the main usage lists them.
std::span<const CommandSpec> commands();
const CommandSpec* findCommand(const std::string& name);

struct CommandLine {
    struct Option {
        std::string name; // long name
        std::string value;
    };
    std::vector<Option> options; // in the order given
    std::vector<std::string> operands;

    bool has(const std::string& name) const;
    // The last value given, as later options override earlier ones.
    std::optional<std::string> value(const std::string& name) const;
};

struct ParseOutcome {
    CommandLine line;
    std::string error; // empty when the words parsed
};

ParseOutcome parseCommandLine(const CommandSpec& command, const std::vector<std::string>& args);

// A command's words read by its table. `answered` holds the exit status when reading them was
// the whole answer: a usage error (reported) or --help (printed).
struct ReadCommand {
    const CommandSpec& command;
    CommandLine line;
    std::optional<int> answered;
};
ReadCommand readCommand(const char* name, const std::vector<std::string>& args);

// Where the usage texts send people with a fault to report; the last lines of every --help.
inline constexpr const char* kReportBugsText =
    "\nReport bugs to <zemlo@zemlo.example>; home page: <https://www.zemlo.example/>.\n";

// What --version prints after the name and version: the licence.
inline constexpr const char* kLicenceText =
    "Copyright (C) 2026 The Zemlo developers.\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The full usage text of a command.
std::string usageText(const CommandSpec& command);
// The usage of zemlo-cli itself: the commands and the global options.
std::string mainUsageText();

// Prints "zemlo-cli COMMAND: message" and the hint to the command's help on standard error;
// returns the usage-error exit status.
int usageError(const CommandSpec& command, const std::string& message);

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

} // namespace zemlo::cli
