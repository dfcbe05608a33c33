/*
 * Opens each named media file with TAVProbe and reports its container and streams, either as
 * readable text or as one JSON object per file per line. Files are handled one after another, each
 * result is flushed before the next file is opened, and a failed file does not stop the rest. The
 * exit status is failed if any file failed or standard output could not be written. In JSON,
 * fields that are unknown or do not apply to a stream's type are written as null rather than left
 * out.
 */
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"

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

std::string jsonNumber(int64_t value, bool known) { return known ? std::to_string(value) : "null"; }

// %.10g keeps up to ten significant digits, so 30000/1001 prints as 29.97002997 and 25.0 prints as
// 25; NaN and infinity have no JSON form and become null.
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
    // Width and height are given only for video streams with a positive size, and the display size
    // uses the same test as the stored size.
    out += ",\"width\":" + jsonNumber(int64_t{s.Width}, video && s.Width > 0);
    out += ",\"height\":" + jsonNumber(int64_t{s.Height}, video && s.Height > 0);
    out += ",\"display_width\":" + jsonNumber(int64_t{s.ShownWidth()}, video && s.Width > 0);
    out += ",\"display_height\":" + jsonNumber(int64_t{s.ShownHeight()}, video && s.Height > 0);
    // Rotation and mirroring are written for every video stream; only streams of other types get
    // null.
    out += ",\"rotation\":" + jsonNumber(int64_t{s.Rotation}, video);
    out += ",\"mirrored\":" + std::string(video ? (s.Mirrored ? "true" : "false") : "null");
    out += ",\"frame_rate\":" + jsonNumber(s.FrameRate, video && s.FrameRate > 0);
    out += ",\"pixel_format\":" + (video && !s.PixelFormat.empty() ? jsonString(s.PixelFormat) : "null");
    out += ",\"sample_rate\":" + jsonNumber(int64_t{s.SampleRate}, audio && s.SampleRate > 0);
    out += ",\"channels\":" + jsonNumber(int64_t{s.Channels}, audio && s.Channels > 0);
    out += ",\"channel_layout\":" + (audio && !s.ChannelLayout.empty() ? jsonString(s.ChannelLayout) : "null");
    out += ",\"sample_format\":" + (audio && !s.SampleFormat.empty() ? jsonString(s.SampleFormat) : "null");
    out += ",\"bit_rate\":" + jsonNumber(s.BitRate, s.BitRate > 0);
    // Durations are held in microseconds and written in seconds, and a negative duration means
    // unknown.
    out += ",\"duration\":" + jsonNumber(s.Duration / 1e6, s.Duration >= 0);
    out += ",\"attached_picture\":" + std::string(s.AttachedPicture ? "true" : "false");
    return out + "}";
}

// The file's name and its tags are anybody's text: a newline would read as a line of its own,
// an escape sequence would act on the terminal.
std::string description(const TAVProbe& probe)
{
    return probe.FileInfoText([](std::string_view text) { return escapeControls(text); });
}

std::string fileJson(const std::string& file, const TAVProbe& probe, bool ok)
{
    std::string out = "{";
    // jsonName adds input_bytes when the name is not UTF-8, which results merge uses as the key
    // for the source.
    out += jsonName("input", file);
    out += ",\"status\":" + jsonString(ok ? "ok" : "failed");
    // A failed file still gets its own line, with a reason and an empty streams array, so there is
    // one line for each file given.
    out += ",\"reason\":" + (ok ? "null" : jsonString(probe.LastErrMsg()));
    out += ",\"duration\":" + jsonNumber(probe.Duration() / 1e6, ok && probe.Duration() >= 0);
    out += ",\"size\":" + jsonNumber(probe.FileSize(), ok);
    out += ",\"format\":" + (ok ? jsonString(probe.FormatName()) : "null");
    out += ",\"format_long_name\":" + (ok ? jsonString(probe.FormatLongName()) : "null");
    out += ",\"title\":" + (ok && !probe.Title().empty() ? jsonString(probe.Title()) : "null");
    out += ",\"bit_rate\":" + jsonNumber(probe.StreamInfo().BitRate, ok && probe.StreamInfo().BitRate > 0);
    // truncated is false for a failed file, never null.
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
    const ReadCommand read = readCommand("probe", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    const CommandLine& line = read.line;
    const bool json = line.has("json");
    const std::vector<std::string>& files = line.operands;
    if (files.empty())
        return usageError(command, "no file given");

    // Every failure is reported with its reason below; the library's own console lines would
    // only repeat them in another form.
    av_log_set_level(AV_LOG_QUIET);

    bool allOk = true;
    for (size_t i = 0; i < files.size(); ++i) {
        TAVProbe probe;
        // A new TAVProbe is made for each file, so no state from the previous file is reused.
        const bool ok = probe.LoadFile(files[i]);
        allOk = allOk && ok;
        if (json) {
            std::printf("%s\n", fileJson(files[i], probe, ok).c_str());
        } else if (ok) {
            // Each text description after the first is preceded by a blank line.
            std::printf("%s%s", i ? "\n" : "", description(probe).c_str());
        } else {
            // Standard output is flushed before the error goes to standard error, so that on a
            // shared terminal the lines appear in file order.
            std::fflush(stdout);
            std::fprintf(stderr, "FAILED %s: %s\n", escapeControls(files[i]).c_str(),
                         escapeControls(probe.LastErrMsg()).c_str());
        }
        // Each file's result is out before the next is opened: a reader follows along.
        if (std::fflush(stdout) != 0)
            return kExitFailed;
    }
    return allOk ? kExitOk : kExitFailed;
}

} // namespace zemlo::cli
