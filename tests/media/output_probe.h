/*
 * Runs ffprobe on a finished file and turns its compact text output into string maps, so tests can
 * check codecs, sizes and format without going through the engine. probeSections splits each
 * output line into a section name and lower-cased key/value fields. probeOutput asks for a fixed
 * set of stream and format entries and files them into a ProbedOutput. Its stream lookup returns
 * the first stream of a given codec_type. When the probe fails, ok stays false and video and audio
 * lookups return empty strings.
 */
#pragma once
// Reads what ffprobe says about a finished output, independently of our own code.

#include "support/fixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zemlo::test {

// ok is set only when a format section was parsed; streams keep the order ffprobe printed them in.
struct ProbedOutput {
    bool ok = false;
    std::map<std::string, std::string> format;
    std::vector<std::map<std::string, std::string>> streams;

    // Returns the first stream whose codec_type equals type, or null when none does, so a second
    // stream of the same type is never reached.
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
    // A missing stream and a missing key both give an empty string, so a caller cannot tell an
    // absent field from an empty value.
    static std::string get(const std::map<std::string, std::string>* s, const std::string& key)
    {
        if (!s)
            return {};
        auto it = s->find(key);
        return it == s->end() ? std::string() : it->second;
    }
};

using ProbeFields = std::map<std::string, std::string>;

// The sections ffprobe prints for `entries` ("stream", "format", "chapter", ...) with their
// fields, in order; keys are lower case, tags appear as "tag:<name>". Empty when ffprobe fails.
inline std::vector<std::pair<std::string, ProbeFields>> probeSections(const std::string& path,
                                                                      const std::string& entries)
{
    std::vector<std::pair<std::string, ProbeFields>> sections;
    // With -of compact, ffprobe prints one line per section, such as
    // "stream|codec_type=video|width=640". stderr is discarded, so a nonzero exit is the only sign
    // of failure.
    const CommandResult r = runCommand("ffprobe -v error " + entries + " -of compact " + shellQuote(path) +
                                       " 2>/dev/null");
    if (r.exitCode != 0)
        return sections;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream parts(line);
        std::string section;
        // The text before the first '|' is the section name; a line with no '|' becomes a section
        // with no fields.
        std::getline(parts, section, '|');
        ProbeFields fields;
        std::string part;
        while (std::getline(parts, part, '|')) {
            const auto eq = part.find('=');
            // Parts without '=' are skipped, and only the first '=' splits, so a value may itself
            // contain '='.
            if (eq == std::string::npos)
                continue;
            std::string key = part.substr(0, eq);
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
            // If a key repeats on one line, the last value wins.
            fields[key] = part.substr(eq + 1);
        }
        sections.emplace_back(section, std::move(fields));
    }
    return sections;
}

inline ProbedOutput probeOutput(const std::string& path)
{
    ProbedOutput out;
    for (auto& [section, fields] : probeSections(
             path, "-show_entries stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,"
                   "sample_rate,channels,display_aspect_ratio,bit_rate:format=format_name,duration")) {
        if (section == "format")
            out.format = std::move(fields);
        else if (section == "stream")
            out.streams.push_back(std::move(fields));
    }
    // Success means a format section was seen; output holding only streams still counts as failed.
    out.ok = !out.format.empty();
    return out;
}

} // namespace zemlo::test
