#include "cli/command_line.h"
#include "cli/commands.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace zemlo::cli;
    // A closed pipe shows as a failed write that each command handles, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // SVT-AV1 writes its banner and settings straight to standard error, past our log levels;
    // errors only, unless the person running us asked for more.
    ::setenv("SVT_LOG", "1", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(mainUsageText().c_str(), stderr);
        return kExitUsage;
    }
    const std::string command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        if (command == "help" && !rest.empty()) {
            if (const CommandSpec* spec = findCommand(rest.front())) {
                std::fputs(usageText(*spec).c_str(), stdout);
                return kExitOk;
            }
        }
        std::fputs(mainUsageText().c_str(), stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("zemlo-cli %s\n%s", ZEMLO_VERSION, kLicenceText);
        return kExitOk;
    }
    if (command == "catalogue")
        return runCatalogueCommand(rest);
    if (command == "preset")
        return runPresetCommand(rest);
    if (command == "presets")
        return runPresetsCommand(rest);
    if (command == "probe")
        return runProbeCommand(rest);
    if (command == "convert")
        return runConvertCommand(rest);
    if (command == "results")
        return runResultsCommand(rest);
    if (command == "run")
        return runRunCommand(rest);
    if (command == "watch")
        return runWatchCommand(rest);
    std::fprintf(stderr, "zemlo-cli: unknown command '%s'\nTry 'zemlo-cli --help'.\n", command.c_str());
    return kExitUsage;
}
