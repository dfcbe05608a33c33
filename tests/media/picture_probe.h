#pragma once
// What the ffmpeg programs say about an output's pictures, independently of our own code: the
// stream's description, the mean brightness and colourfulness, how many pictures look combed, and
// the HDR10 description the first picture carries.

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace zemlo::test {

struct PictureFacts {
    std::string size; // 720x576
    std::string pixFmt;
    std::string transfer; // color_transfer; "" when the stream does not say
    std::string fieldOrder;
};

inline PictureFacts pictureFacts(const std::string& path)
{
    PictureFacts facts;
    for (auto& [section, f] :
         probeSections(path, "-select_streams v:0 -show_entries stream=width,height,pix_fmt,color_transfer,field_order")) {
        if (section != "stream")
            continue;
        facts.size = f["width"] + "x" + f["height"];
        facts.pixFmt = f["pix_fmt"];
        facts.transfer = f["color_transfer"] == "unknown" ? "" : f["color_transfer"];
        facts.fieldOrder = f["field_order"] == "unknown" ? "" : f["field_order"];
    }
    return facts;
}

// Averages over every picture, 8-bit scale (signalstats).
struct Brightness {
    double luma = -1;
    double saturation = -1;
};

inline Brightness brightness(const std::string& path)
{
    const CommandResult r = runCommand(
        "ffmpeg -hide_banner -nostats -i " + shellQuote(path) +
        " -vf format=yuv420p,signalstats,metadata=print:file=- -f null - 2>/dev/null");
    Brightness b;
    double luma = 0, saturation = 0;
    int n = 0;
    const std::regex y("lavfi\\.signalstats\\.YAVG=([0-9.]+)"), s("lavfi\\.signalstats\\.SATAVG=([0-9.]+)");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), y); it != std::sregex_iterator(); ++it) {
        luma += std::atof((*it)[1].str().c_str());
        ++n;
    }
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), s); it != std::sregex_iterator(); ++it)
        saturation += std::atof((*it)[1].str().c_str());
    if (n > 0) {
        b.luma = luma / n;
        b.saturation = saturation / n;
    }
    return b;
}

// idet's multi-frame verdict over the whole output, on the brightness alone: that is where combing
// shows.
struct Combing {
    int interlaced = -1; // TFF + BFF
    int tff = -1;
    int progressive = -1;
};

inline Combing combing(const std::string& path)
{
    const CommandResult r =
        runCommand("ffmpeg -hide_banner -nostats -i " + shellQuote(path) + " -an -vf extractplanes=y,idet -f null - 2>&1");
    std::smatch m;
    Combing c;
    if (std::regex_search(r.output, m,
                          std::regex("Multi frame detection: TFF: *([0-9]+) BFF: *([0-9]+) Progressive: *([0-9]+)"))) {
        c.tff = std::atoi(m[1].str().c_str());
        c.interlaced = c.tff + std::atoi(m[2].str().c_str());
        c.progressive = std::atoi(m[3].str().c_str());
    }
    return c;
}

// The first picture's mastering display and light levels as ffprobe prints them; "" when none.
inline std::string hdrDescription(const std::string& path)
{
    const CommandResult r = runCommand("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_frames "
                                       "-show_entries frame_side_data=max_luminance,max_content,max_average "
                                       "-of compact " + shellQuote(path) + " 2>/dev/null");
    std::string found;
    std::smatch m;
    for (const char* key : {"max_luminance=[0-9/]+", "max_content=[0-9]+", "max_average=[0-9]+"}) {
        if (std::regex_search(r.output, m, std::regex(key)))
            found += (found.empty() ? "" : " ") + m[0].str();
    }
    return found;
}

} // namespace zemlo::test
