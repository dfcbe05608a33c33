// What every preset of the catalogue plans to write, for two sources, checked without encoding
// anything against preset_plans.txt beside this file. The table was made from conversions whose
// outputs were probed and found right (bench/check_all_presets.py), so any change to a line is a
// change to what people get: look at the difference, and when it is meant, put the new line in.

#include "catalogue/preset_choices.h"
#include "catalogue/tables.h"
#include "media/output_plan.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace zemlo;
using media::SourceAudio;
using media::SourceFacts;
using media::SourceVideo;

namespace {

struct NamedSource {
    const char* name;
    SourceFacts facts;
};

// A small PAL-rate clip like the preset check's, and a wide NTSC-rate one with odd sizes and
// six channels, which exercises the norm, size and channel rules.
const NamedSource kSources[] = {
    {"320x240@25", {SourceVideo{320, 240, AV_PIX_FMT_YUV420P, {25, 1}}, SourceAudio{44100, 2, AV_SAMPLE_FMT_FLTP}}},
    {"853x481@29.97",
     {SourceVideo{853, 481, AV_PIX_FMT_YUV420P, {30000, 1001}}, SourceAudio{48000, 6, AV_SAMPLE_FMT_FLTP}}},
};

std::string describe(const media::OutputPlan& plan)
{
    std::ostringstream out;
    if (!plan.ok())
        return "error: " + plan.error;
    out << plan.mux.format->name;
    if (plan.mux.packetSize || plan.mux.muxRate)
        out << " packet=" << plan.mux.packetSize << " muxrate=" << plan.mux.muxRate;
    if (const auto& v = plan.video) {
        out << " | " << v->encoder->name << ' ' << v->width << 'x' << v->height << ' ' << v->frameRate.num << '/'
            << v->frameRate.den << ' ' << av_get_pix_fmt_name(v->pixFmt) << " b=" << v->rateControl.bitRate;
        if (v->rateControl.maxRate)
            out << " max=" << v->rateControl.maxRate;
        if (v->rateControl.gopSize)
            out << " g=" << v->rateControl.gopSize;
        for (const auto& [key, value] : v->encoderOptions)
            out << ' ' << key << '=' << value;
        out << " [" << v->filterChain << ']';
    } else {
        out << " | no video";
    }
    if (const auto& a = plan.audio) {
        out << " | " << (a->amrBridge ? "amr bridge" : a->encoder->name) << ' ' << a->sampleRate << ' '
            << a->channelLayout << ' ' << av_get_sample_fmt_name(a->sampleFmt) << " b=" << a->rateControl.bitRate;
    } else {
        out << " | no audio";
    }
    return out.str();
}

std::string planLine(int code, const NamedSource& source)
{
    media::TOutputOptions options = catalogue::ResolvePreset({code, {}});
    options.FileName = "/out/clip" + catalogue::PresetOutputExtension(code);
    std::string error;
    const AVOutputFormat* muxer = media::planMuxer(options, source.facts, &error);
    if (!muxer)
        return "no muxer: " + error;
    return describe(media::planOutput(options, source.facts, muxer, "clip"));
}

std::filesystem::path tablePath()
{
    return std::filesystem::path(ZEMLO_SOURCE_DIR) / "tests/catalogue/preset_plans.txt";
}

// "<code> <source>" -> the rest of the line.
std::map<std::string, std::string> readTable()
{
    std::map<std::string, std::string> table;
    std::ifstream in(tablePath());
    std::string line;
    while (std::getline(in, line)) {
        const size_t second = line.find(' ', line.find(' ') + 1);
        if (line.empty() || line[0] == '#' || second == std::string::npos)
            continue;
        table[line.substr(0, second)] = line.substr(second + 1);
    }
    return table;
}

} // namespace

TEST(PresetPlans, EveryPresetPlansWhatItsTableLineSays)
{
    const auto table = readTable();
    ASSERT_FALSE(table.empty()) << "cannot read " << tablePath();
    size_t checked = 0;
    for (const catalogue::PresetRecord& preset : catalogue::presets()) {
        for (const NamedSource& source : kSources) {
            const std::string key = std::to_string(preset.code) + " " + source.name;
            const std::string actual = planLine(preset.code, source);
            const auto it = table.find(key);
            if (it == table.end()) {
                ADD_FAILURE() << "no line for " << key << "; the plan is:\n" << key << ' ' << actual;
                continue;
            }
            EXPECT_EQ(it->second, actual) << "plan of " << key << "; the new line would be:\n"
                                          << key << ' ' << actual;
            ++checked;
        }
    }
    // Lines for presets the catalogue no longer has are stale.
    EXPECT_EQ(checked, table.size());
}
