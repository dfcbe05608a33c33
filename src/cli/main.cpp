#include "cli/commands.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: zemlo-cli COMMAND [ARGS...]\n"
    "\n"
    "commands:\n"
    "  catalogue --json            print every output category and preset\n"
    "  probe [--json] FILE...      describe media files\n"
    "  convert --preset CODE [options] FILE...\n"
    "                              convert files with a preset (see zemlo-cli convert --help)\n"
    "\n"
    "  --help                      show this text\n"
    "  --version                   show the version\n";

} // namespace

int main(int argc, char** argv)
{
    // A closed pipe shows as a failed write that each command handles, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("zemlo-cli %s\n", ZEMLO_VERSION);
        return 0;
    }
    if (command == "catalogue")
        return zemlo::cli::runCatalogueCommand(rest);
    if (command == "probe")
        return zemlo::cli::runProbeCommand(rest);
    if (command == "convert")
        return zemlo::cli::runConvertCommand(rest);
    std::fprintf(stderr, "zemlo-cli: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}
