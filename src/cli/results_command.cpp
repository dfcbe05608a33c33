// zemlo-cli results merge: the JSON Lines of several runs (the shares of a cluster run, a retried
// share) read as one result per source, so that a file that failed anywhere, or a run that left
// nothing behind, is seen at once.

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_lines.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zemlo::cli {

namespace {

struct Result {
    std::string line; // as the run wrote it
    std::string key;  // the source: its name, or its bytes when the name is not UTF-8
    std::string input, output, status, reason;
    std::string from; // FILE:LINE, for messages
    bool conflict = false;
};

// The better of two results for one source wins: a retry that converted it makes earlier
// failures history; among failures the later tells the latest reason.
int rank(const std::string& status)
{
    if (status == "ok")
        return 3;
    if (status == "failed")
        return 2;
    if (status == "stopped")
        return 1;
    return 0;
}

const std::string* textOf(const Json& object, const char* key)
{
    const auto& members = std::get<std::map<std::string, Json>>(object.value);
    const auto it = members.find(key);
    if (it == members.end() || !std::holds_alternative<std::string>(it->second.value))
        return nullptr;
    return &it->second.text();
}

// One result line, or the reason it is not one.
std::string readResult(const std::string& line, Result& r)
{
    Json json;
    try {
        json = JsonReader(line).document();
    } catch (const std::exception& e) {
        return std::string("not JSON (") + e.what() + ")";
    }
    if (!std::holds_alternative<std::map<std::string, Json>>(json.value))
        return "not a JSON object";
    const std::string* input = textOf(json, "input");
    const std::string* status = textOf(json, "status");
    if (!input || !status)
        return "no \"input\" or \"status\": not a line of zemlo-cli convert --json";
    if (rank(*status) == 0 && *status != "skipped")
        return "status \"" + *status + "\" is not one of ok, failed, stopped, skipped";
    const std::string* bytes = textOf(json, "input_bytes");
    r.key = bytes ? "bytes:" + *bytes : *input;
    r.input = *input;
    r.line = line;
    r.status = *status;
    const std::string* output = textOf(json, "output");
    const std::string* reason = textOf(json, "reason");
    r.output = output ? *output : std::string();
    r.reason = reason ? *reason : std::string();
    return {};
}

// Two runs that both converted one source must agree on where it went; otherwise one output may
// be a stale copy, and which is right cannot be told from here.
void markConflict(Result& kept, const Result& other)
{
    kept.conflict = true;
    kept.status = "failed";
    kept.reason = "converted twice to different outputs: " + kept.output + " (" + kept.from + ") and " +
                  other.output + " (" + other.from + ")";
    kept.line = "{" + jsonName("input", kept.input) + ",\"output\":null,\"status\":\"failed\",\"reason\":" +
                jsonString(kept.reason) + "}";
}

void merge(std::map<std::string, Result>& results, Result r)
{
    const auto [it, added] = results.try_emplace(r.key, r);
    Result& kept = it->second;
    if (added || kept.conflict)
        return;
    if (kept.status == "ok" && r.status == "ok" && kept.output != r.output)
        markConflict(kept, r);
    else if (rank(r.status) >= rank(kept.status))
        kept = std::move(r);
}

std::string textLine(const Result& r)
{
    const std::string input = escapeControls(r.input);
    if (r.status == "ok")
        return "OK " + input + " -> " + escapeControls(r.output) + "\n";
    std::string word = r.status;
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word + " " + input + ": " + escapeControls(r.reason) + "\n";
}

} // namespace

int runResultsCommand(const std::vector<std::string>& args)
{
    const ReadCommand read = readCommand("results", args);
    if (read.answered)
        return *read.answered;
    const CommandLine& line = read.line;
    if (line.operands.empty() || line.operands.front() != "merge")
        return usageError(read.command, "the only action is merge: zemlo-cli results merge FILE...");
    const std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
    if (files.empty())
        return usageError(read.command, "no result files given");
    const bool json = line.has("json");

    int problems = 0;
    std::map<std::string, Result> results; // by source, so the merge lists them in name order
    for (const std::string& file : files) {
        std::ifstream opened;
        if (file != "-")
            opened.open(file, std::ios::binary);
        std::istream& in = file == "-" ? std::cin : opened;
        if (!in) {
            std::fprintf(stderr, "zemlo-cli results: %s: cannot be read\n", escapeControls(file).c_str());
            ++problems;
            continue;
        }
        int number = 0;
        for (std::string text; std::getline(in, text);) {
            ++number;
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            Result r;
            r.from = file + ":" + std::to_string(number);
            if (const std::string why = readResult(text, r); !why.empty()) {
                std::fprintf(stderr, "zemlo-cli results: %s: %s\n", escapeControls(r.from).c_str(), why.c_str());
                ++problems;
                continue;
            }
            merge(results, std::move(r));
        }
    }

    std::map<std::string, int> counts;
    const bool oneStream = sameFile(stdout, stderr);
    for (const auto& [key, r] : results) {
        ++counts[r.status];
        const std::string out = json ? r.line + "\n" : textLine(r);
        std::fputs(out.c_str(), stdout);
        if (r.status != "ok" && (json || !oneStream))
            std::fputs(textLine(r).c_str(), stderr);
    }
    if (std::fflush(stdout) != 0)
        return kExitFailed;

    if (results.empty()) {
        std::fprintf(stderr, "zemlo-cli results: no results in the files given: did the runs start?\n");
        return kExitFailed;
    }
    std::string summary = std::to_string(results.size()) + (results.size() == 1 ? " file: " : " files: ") +
                          std::to_string(counts["ok"]) + " converted";
    for (const char* status : {"failed", "stopped", "skipped"}) {
        if (counts[status])
            summary += ", " + std::to_string(counts[status]) + " " + status;
    }
    if (problems)
        summary += "; " + std::to_string(problems) + " unreadable";
    std::fprintf(stderr, "zemlo-cli results: %s\n", summary.c_str());
    return counts["ok"] == static_cast<int>(results.size()) && problems == 0 ? kExitOk : kExitFailed;
}

} // namespace zemlo::cli
