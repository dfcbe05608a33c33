// zemlo-cli run: a list exported from the window, converted row by row as its start would.

#include "cli/commands.h"
#include "cli/convert_batch.h"
#include "cli/terminal_text.h"

#include "jobs/list_file.h"
#include "media/source_file.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zemlo::cli {

namespace {

namespace fs = std::filesystem;

// A list file's text; false with *error when it cannot be read or is no regular file.
bool readWholeFile(const std::string& path, std::string& text, std::string* error)
{
    // Far more than any list of files needs; a larger file would only fill the memory.
    constexpr std::uintmax_t kLargestList = 64u << 20;
    std::string problem;
    if (!media::isRegularSource(path, &problem)) {
        *error = problem;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!in || ec) {
        *error = "cannot read " + path + ": " + (ec ? ec.message() : std::string(std::strerror(errno)));
        return false;
    }
    if (size > kLargestList) {
        *error = path + " is too large for a list (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    text = std::move(all).str();
    return true;
}

} // namespace

int runRunCommand(const std::vector<std::string>& args)
{
    const ReadCommand read = readCommand("run", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    const CommandLine& line = read.line;
    StopSignals stopSignals;
    if (line.operands.size() != 1)
        return usageError(command, line.operands.empty() ? "which list? give the list file to convert"
                                                         : "one list file at a time");
    BatchSettings s;
    if (const auto problem = readRunOptions(line, s))
        return usageError(command, *problem);

    const std::string& file = line.operands.front();
    std::string error;
    std::string text;
    if (!readWholeFile(file, text, &error)) {
        std::fprintf(stderr, "zemlo-cli run: %s\n", escapeControls(error).c_str());
        return kExitFailed;
    }
    jobs::ParsedList parsed = jobs::parseJobs(QByteArray::fromStdString(text));
    if (!parsed.ok) {
        std::fprintf(stderr, "zemlo-cli run: %s: %s\n", escapeControls(file).c_str(), jobs::ListFaultText(parsed).c_str());
        return kExitFailed;
    }
    // The folder the list was made for, unless the command line names another.
    if (!line.has("output-dir") && !parsed.outputFolder.empty())
        s.outputDir = parsed.outputFolder;
    // A missing output folder is made when the conversion starts, as for convert.
    std::error_code ec;
    if (fs::exists(s.outputDir, ec) && !fs::is_directory(s.outputDir, ec))
        return usageError(command, "the output folder \"" + s.outputDir + "\" is not a folder" +
                                       (line.has("output-dir") ? "" : " (-o names another)"));

    // Each row converts as it was saved: its preset, choices, trim and names. Whatever state it
    // was left in, starting converts it again, as the window's start does.
    jobs::JobList list;
    for (jobs::Job& job : parsed.jobs) {
        Input input{job.source, {}, job.baseFolder};
        media::isRegularSource(job.source, &input.problem);
        s.inputs.push_back(std::move(input));
        job.state = jobs::JobState::Waiting;
        job.reason.clear();
        list.add(std::move(job));
    }
    return convertList(command, s, list);
}

} // namespace zemlo::cli
