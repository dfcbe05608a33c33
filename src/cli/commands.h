#pragma once
// Each zemlo-cli command takes the words after its name and returns the process exit status
// (0 success, 1 a file failed, 2 usage error).

#include <string>
#include <vector>

namespace zemlo::cli {

int runCatalogueCommand(const std::vector<std::string>& args);
int runProbeCommand(const std::vector<std::string>& args);
int runConvertCommand(const std::vector<std::string>& args);

} // namespace zemlo::cli
