/*
 * Reads a finished file back through ffprobe into plain string maps of the format, each stream and
 * each chapter, so that tests can check outputs without going through the code under test.
 * probeStreams sorts ffprobe's sections by name, and StreamProbe then picks streams by codec_type
 * and pulls one field across them. subtitleCues has ffmpeg write the first subtitle stream as
 * SubRip and parses each cue's time line and the line after it.
 */
#pragma once
// Every stream, tag and chapter of a finished output as ffprobe sees it, independently of our own
// code. Keys are lower case; tags appear as "tag:<name>".

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zemlo::test {

// Every value is kept as ffprobe's text; tests convert numbers themselves.
struct StreamProbe {
    using Fields = ProbeFields;
    bool ok = false;
    Fields format;
    std::vector<Fields> streams;
    std::vector<Fields> chapters;

    // Streams keep their file order, so the index into the result is the position among streams of
    // that type only.
    std::vector<Fields> of(const std::string& type) const
    {
        std::vector<Fields> found;
        for (const Fields& s : streams) {
            if (value(s, "codec_type") == type)
                found.push_back(s);
        }
        return found;
    }
    // One field of every stream of a type, in stream order.
    std::vector<std::string> column(const std::string& type, const std::string& key) const
    {
        std::vector<std::string> values;
        for (const Fields& s : of(type))
            values.push_back(value(s, key));
        return values;
    }
    // A missing key gives an empty string, so an absent field reads as "" rather than failing.
    static std::string value(const Fields& fields, const std::string& key)
    {
        const auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};

inline StreamProbe probeStreams(const std::string& path)
{
    StreamProbe out;
    // -count_packets makes ffprobe fill nb_read_packets, which it reads the whole file to count.
    for (auto& [section, fields] : probeSections(
             path, "-count_packets -show_entries "
                   "stream=codec_type,codec_name,channels,sample_rate,nb_read_packets:stream_tags=language,title:"
                   "format=format_name:format_tags:chapter=start_time,end_time:chapter_tags=title")) {
        // Any section other than stream, chapter or format is dropped.
        if (section == "stream")
            out.streams.push_back(std::move(fields));
        else if (section == "chapter")
            out.chapters.push_back(std::move(fields));
        else if (section == "format")
            out.format = std::move(fields);
    }
    // A file ffprobe could not read has no format section, and that is what marks the probe as
    // failed.
    out.ok = !out.format.empty();
    return out;
}

struct SubtitleCue {
    double startSeconds = 0;
    double endSeconds = 0;
    std::string text;
};

// The cues of a file's first subtitle stream, read back by ffmpeg as SubRip, in order.
inline std::vector<SubtitleCue> subtitleCues(const std::string& path)
{
    const CommandResult r = runCommand("ffmpeg -v error -nostdin -i " + shellQuote(path) +
                                       " -map 0:s:0 -f srt - 2>/dev/null");
    // "00:01:02,345" gives 0·3600 + 1·60 + 2 + 345/1000 = 62.345.
    const auto seconds = [](const std::string& t) { // 00:00:01,023
        return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2)) +
               std::stoi(t.substr(9, 3)) / 1000.0;
    };
    std::vector<SubtitleCue> cues;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto arrow = line.find(" --> ");
        // A time line needs 5 characters for " --> " and 12 for the end time after it; shorter
        // lines and text lines are skipped.
        if (arrow == std::string::npos || line.size() < arrow + 17)
            continue;
        SubtitleCue cue;
        cue.startSeconds = seconds(line.substr(0, 12));
        cue.endSeconds = seconds(line.substr(arrow + 5, 12));
        // Only the first text line of a cue is kept; further lines are skipped as lines without an
        // arrow.
        std::getline(lines, cue.text);
        cues.push_back(cue);
    }
    return cues;
}

} // namespace zemlo::test
