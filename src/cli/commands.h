#pragma once
// Each zemlo-cli command takes the words after its name and returns the process exit status
// (command_line.h names them).

#include <string>
#include <vector>

namespace zemlo::cli {

int runCatalogueCommand(const std::vector<std::string>& args);
int runPresetCommand(const std::vector<std::string>& args);
int runPresetsCommand(const std::vector<std::string>& args);
int runProbeCommand(const std::vector<std::string>& args);
int runConvertCommand(const std::vector<std::string>& args);
int runResultsCommand(const std::vector<std::string>& args);
int runRunCommand(const std::vector<std::string>& args);
int runWatchCommand(const std::vector<std::string>& args);

} // namespace zemlo::cli
