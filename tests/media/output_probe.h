#pragma once
// Reads what ffprobe says about a finished output, independently of our own code.

#include "support/fixtures.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zemlo::test {

struct ProbedOutput {
    bool ok = false;
    std::map<std::string, std::string> format;
    std::vector<std::map<std::string, std::string>> streams;

    const std::map<std::string, std::string>* stream(const std::string& type) const
    {
        for (const auto& s : streams) {
            auto it = s.find("codec_type");
            if (it != s.end() && it->second == type)
                return &s;
        }
        return nullptr;
    }
    std::string video(const std::string& key) const { return get(stream("video"), key); }
    std::string audio(const std::string& key) const { return get(stream("audio"), key); }

private:
    static std::string get(const std::map<std::string, std::string>* s, const std::string& key)
    {
        if (!s)
            return {};
        auto it = s->find(key);
        return it == s->end() ? std::string() : it->second;
    }
};

inline ProbedOutput probeOutput(const std::string& path)
{
    ProbedOutput out;
    const CommandResult r = runCommand(
        "ffprobe -v error -show_entries "
        "stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,"
        "channels,display_aspect_ratio,bit_rate:format=format_name,duration "
        "-of compact=p=0 " + shellQuote(path) + " 2>/dev/null");
    if (r.exitCode != 0)
        return out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            const auto eq = part.find('=');
            if (eq != std::string::npos)
                fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (fields.count("format_name"))
            out.format = fields;
        else if (fields.count("codec_type"))
            out.streams.push_back(fields);
    }
    out.ok = !out.format.empty();
    return out;
}

} // namespace zemlo::test
