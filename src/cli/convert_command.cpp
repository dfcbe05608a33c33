#include "cli/commands.h"

#include <cstdio>

namespace zemlo::cli {

int runConvertCommand(const std::vector<std::string>&)
{
    std::fputs("zemlo-cli: the convert command is not available in this build\n", stderr);
    return 2;
}

} // namespace zemlo::cli
