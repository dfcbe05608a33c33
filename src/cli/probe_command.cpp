#include "cli/commands.h"
#include "cli/json_text.h"

#include "media/av_probe.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zemlo::cli {

namespace {

using media::TAVProbe;
using media::TProbeStream;
using media::TProbeStreamType;

const char* const kProbeUsage =
    "usage: zemlo-cli probe [--json] FILE...\n"
    "  describes the container and every stream of each file;\n"
    "  --json prints one JSON array with an object per file\n"
    "exit status: 0 every file probed, 1 a file could not be probed, 2 usage error\n";

std::string jsonNumber(int64_t value, bool known) { return known ? std::to_string(value) : "null"; }

std::string jsonNumber(double value, bool known)
{
    if (!known || !std::isfinite(value))
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    return buf;
}

std::string streamJson(const TProbeStream& s)
{
    const bool video = s.Type == TProbeStreamType::Video;
    const bool audio = s.Type == TProbeStreamType::Audio;
    std::string out = "{";
    out += "\"index\":" + std::to_string(s.Index);
    out += ",\"type\":" + jsonString(media::streamTypeName(s.Type));
    out += ",\"codec\":" + jsonString(s.CodecName);
    out += ",\"profile\":" + (s.Profile.empty() ? "null" : jsonString(s.Profile));
    out += ",\"width\":" + jsonNumber(int64_t{s.Width}, video && s.Width > 0);
    out += ",\"height\":" + jsonNumber(int64_t{s.Height}, video && s.Height > 0);
    out += ",\"frame_rate\":" + jsonNumber(s.FrameRate, video && s.FrameRate > 0);
    out += ",\"pixel_format\":" + (video && !s.PixelFormat.empty() ? jsonString(s.PixelFormat) : "null");
    out += ",\"sample_rate\":" + jsonNumber(int64_t{s.SampleRate}, audio && s.SampleRate > 0);
    out += ",\"channels\":" + jsonNumber(int64_t{s.Channels}, audio && s.Channels > 0);
    out += ",\"channel_layout\":" + (audio && !s.ChannelLayout.empty() ? jsonString(s.ChannelLayout) : "null");
    out += ",\"sample_format\":" + (audio && !s.SampleFormat.empty() ? jsonString(s.SampleFormat) : "null");
    out += ",\"bit_rate\":" + jsonNumber(s.BitRate, s.BitRate > 0);
    out += ",\"duration_us\":" + jsonNumber(s.Duration, s.Duration >= 0);
    out += ",\"attached_picture\":" + std::string(s.AttachedPicture ? "true" : "false");
    return out + "}";
}

std::string fileJson(const std::string& file, const TAVProbe& probe, bool ok)
{
    std::string out = "{";
    out += "\"file\":" + jsonString(file);
    out += ",\"ok\":" + std::string(ok ? "true" : "false");
    out += ",\"error\":" + (ok ? "null" : jsonString(probe.LastErrMsg()));
    out += ",\"duration_us\":" + jsonNumber(probe.Duration(), ok && probe.Duration() >= 0);
    out += ",\"size\":" + jsonNumber(probe.FileSize(), ok);
    out += ",\"format\":" + (ok ? jsonString(probe.FormatName()) : "null");
    out += ",\"format_long_name\":" + (ok ? jsonString(probe.FormatLongName()) : "null");
    out += ",\"bit_rate\":" + jsonNumber(probe.StreamInfo().BitRate, ok && probe.StreamInfo().BitRate > 0);
    out += ",\"truncated\":" + std::string(ok && probe.Truncated() ? "true" : "false");
    out += ",\"streams\":[";
    if (ok) {
        const auto& streams = probe.Streams();
        for (size_t i = 0; i < streams.size(); ++i)
            out += (i ? "," : "") + streamJson(streams[i]);
    }
    return out + "]}";
}

} // namespace

int runProbeCommand(const std::vector<std::string>& args)
{
    bool json = false;
    bool optionsEnded = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(kProbeUsage, stdout);
            return 0;
        } else if (!optionsEnded && arg == "--json") {
            json = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "zemlo-cli probe: unknown option '%s'\n%s", arg.c_str(), kProbeUsage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "zemlo-cli probe: no file given\n%s", kProbeUsage);
        return 2;
    }

    // Every failure is reported with its reason below; the library's own console lines would
    // only repeat them in another form.
    av_log_set_level(AV_LOG_QUIET);

    bool allOk = true;
    if (json)
        std::fputs("[", stdout);
    for (size_t i = 0; i < files.size(); ++i) {
        TAVProbe probe;
        const bool ok = probe.LoadFile(files[i]);
        allOk = allOk && ok;
        if (json) {
            std::printf("%s\n%s", i ? "," : "", fileJson(files[i], probe, ok).c_str());
        } else if (ok) {
            std::printf("%s%s", i ? "\n" : "", probe.FileInfoText().c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "FAILED %s: %s\n", files[i].c_str(), probe.LastErrMsg().c_str());
        }
    }
    if (json)
        std::fputs("\n]\n", stdout);
    return allOk ? 0 : 1;
}

} // namespace zemlo::cli
