/*
 * Runs the checks and measuring passes over the source that must finish before a conversion is
 * planned, and writes what they find back into the output options. runToolPasses checks the
 * subtitles to draw first, then looks for black bars for an automatic crop, then measures
 * loudness. Each step runs only when the output has a stream of its kind. A failing subtitle check
 * returns its message and skips the later passes, while a pass that finds nothing only logs a
 * warning. A stop requested during a long pass returns an empty string at once, leaving the later
 * passes undone.
 */
#include "media/tool_passes.h"

#include "media/crop_detect.h"
#include "media/ffmpeg_util.h"
#include "media/loudness_measure.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace zemlo::media {

namespace {

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 5;

// A relative path gets the current folder in front, e.g. "subs/a.srt" run in "/work" becomes
// "/work/subs/a.srt". An empty or absolute path, or a failing getcwd, comes back unchanged.
std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here))
        return path;
    return std::string(here) + "/" + path;
}

// The source's subtitle stream of number `n` among its subtitle streams must exist and be text:
// bitmap subtitles are not drawn.
std::string checkSubtitleStream(const std::string& source, int n)
{
    AVFormatContext* raw = nullptr;
    // The "file:" prefix makes libavformat read the path as a local file even when it holds a
    // colon that would otherwise look like a protocol name.
    const std::string url = "file:" + source;
    if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0)
        return "Cannot read \"" + source + "\" to find its subtitle stream " + std::to_string(n) + ".";
    InputFormatPtr in(raw);
    avformat_find_stream_info(in.get(), nullptr);
    int seen = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        // seen++ counts each subtitle stream, so only the n-th one, counted from 0, gets past this
        // test. With n = 1 and subtitle streams at indices 2 and 5, index 2 is skipped (seen 0)
        // and index 5 is checked (seen 1).
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE || seen++ != n)
            continue;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        // A codec with no descriptor is taken as text.
        if (desc && (desc->props & AV_CODEC_PROP_BITMAP_SUB))
            return "Subtitle stream " + std::to_string(n) + " of \"" + source + "\" is made of pictures (" +
                   desc->name + "); only text subtitles can be drawn into the picture.";
        return {};
    }
    // Reached when there are fewer than n + 1 subtitle streams, so seen holds their count: 1 gives
    // "has only 1 subtitle stream", 0 gives "has no subtitle streams".
    return "\"" + source + "\" has " + (seen ? "only " + std::to_string(seen) : std::string("no")) +
           " subtitle stream" + (seen == 1 ? "" : "s") + "; there is no subtitle stream " + std::to_string(n) +
           " to draw (they are counted from 0).";
}

// Whether the output has a stream of this kind at all: an audio preset's output has no picture
// to crop, and a pass over the source for it would be time lost.
bool outputHas(const TOutputOptions& out, AVMediaType type)
{
    // A kind switched off wins over everything, and a named codec means the stream exists.
    // Otherwise the container's default codec decides, with the container taken from FileFormat or
    // guessed from the file name. When no format can be found the answer is true, so the pass runs
    // rather than being skipped.
    const bool video = type == AVMEDIA_TYPE_VIDEO;
    if (video ? out.DisableVideo : out.DisableAudio)
        return false;
    if (!(video ? out.VideoCodec : out.AudioCodec).empty())
        return true;
    const AVOutputFormat* format = out.FileFormat.empty()
                                       ? av_guess_format(nullptr, out.FileName.c_str(), nullptr)
                                       : av_guess_format(out.FileFormat.c_str(), nullptr, nullptr);
    return !format || (video ? format->video_codec : format->audio_codec) != AV_CODEC_ID_NONE;
}

} // namespace

std::string runToolPasses(TOutputOptions& out, const std::string& source, const ToolPassHooks& hooks)
{
    const auto log = [&](int level, const std::string& text) {
        if (hooks.log)
            hooks.log(level, text);
    };
    // A negative start becomes 0, and a length of 0 or less becomes -1, in both requests below.
    const int64_t start = std::max<int64_t>(0, out.TimeStart);
    const int64_t length = out.TimeLength > 0 ? out.TimeLength : -1;
    const bool pictures = outputHas(out, AVMEDIA_TYPE_VIDEO);
    // Subtitles are checked only when the output has pictures, and a subtitle file takes
    // precedence over a stream number. The file's path is stored back absolute, so later use does
    // not depend on the current folder.
    if (!out.BurnSubtitleFile.empty() && pictures) {
        out.BurnSubtitleFile = absolutePath(out.BurnSubtitleFile);
        if (::access(out.BurnSubtitleFile.c_str(), R_OK) != 0)
            return "Cannot read the subtitle file \"" + out.BurnSubtitleFile + "\" to draw into \"" + source + "\".";
    } else if (out.BurnSubtitleStream >= 0 && pictures) {
        if (std::string error = checkSubtitleStream(source, out.BurnSubtitleStream); !error.empty())
            return error;
    }
    if (out.CropAuto && pictures) {
        CropRequest request;
        request.path = source;
        request.startUs = start;
        request.lengthUs = length;
        request.stop = hooks.stop;
        const std::optional<CropFound> found = detectCrop(request);
        // Checked after the pass so that a stopped detection is not applied. The empty return
        // leaves the handling of the stop to the caller.
        if (hooks.stop && hooks.stop())
            return {};
        if (!found) {
            log(kLogWarning, "No picture of \"" + source + "\" could be looked at for black bars; it is not cropped.");
        } else {
            out.CropTop = found->top;
            out.CropBottom = found->bottom;
            out.CropLeft = found->left;
            out.CropRight = found->right;
            log(kLogInfo, "Black bars of \"" + source + "\": " + std::to_string(found->top) + ":" +
                              std::to_string(found->bottom) + ":" + std::to_string(found->left) + ":" +
                              std::to_string(found->right) + " (top:bottom:left:right) cropped off.");
        }
    }
    // Loudness is measured only when the target is negative and the output has sound.
    if (out.LoudnessTarget < 0 && outputHas(out, AVMEDIA_TYPE_AUDIO)) {
        LoudnessRequest request;
        request.path = source;
        request.startUs = start;
        request.lengthUs = length;
        // A channel count of 0 or less is sent as -1.
        request.channels = out.AudioChannels > 0 ? out.AudioChannels : -1;
        request.stop = hooks.stop;
        // The result is stored even when not valid, so whatever reads the options can see valid ==
        // false and leave the loudness as it is.
        out.LoudnessMeasured = measureLoudness(request);
        if (hooks.stop && hooks.stop())
            return {};
        if (!out.LoudnessMeasured.valid)
            log(kLogWarning, "The sound of \"" + source + "\" could not be measured, or is silent; its loudness is left as it is.");
        else
            log(kLogInfo, "Loudness of \"" + source + "\": " + std::to_string(out.LoudnessMeasured.integrated) +
                              " LUFS, true peak " + std::to_string(out.LoudnessMeasured.truePeak) + " dBTP.");
    }
    return {};
}

} // namespace zemlo::media
