/*
 * Decides the whole output before any decoding. planOutput builds a Planner over the options, the
 * probed source facts and the muxer, and run() takes the steps in a fixed order: the disc target,
 * stream choice and encoders, video, audio, the other streams, then muxer settings. Each step
 * returns false to stop the chain. Steps record their failure through fail(), and every adjustment
 * goes to plan_.notes in order. The free functions around it pick the muxer and disc target and
 * judge which tags, transfers and field orders count.
 */
#include "media/output_plan.h"
#include "media/output_planner.h"

#include "media/cover_art.h"
#include "media/encoder_resolution.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/avstring.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace zemlo::media::planning {

Planner::Planner(const TOutputOptions& options, const SourceFacts& source, const AVOutputFormat* muxer,
        const std::string& sourceName)
    : opt_(options), src_(source), sourceName_(sourceName)
{
    // A null muxer is not refused here; run() turns it into the plan's error.
    plan_.mux.format = muxer;
}

OutputPlan Planner::run()
{
    // Planned first, even when the muxer is missing, so that its norm note leads the notes.
    plan_.disc = planDiscTarget(opt_, src_, &plan_.notes);
    if (!plan_.mux.format) {
        plan_.error = "No output format is known for the file name \"" + opt_.FileName + "\".";
        return std::move(plan_);
    }
    // The && chain stops at the first step that fails, so planMux runs only when every stream step
    // succeeded.
    if (chooseStreams() && planVideo() && planAudio() && planOtherStreams())
        planMux();
    return std::move(plan_);
}

bool Planner::fail(std::string message)
{
    // Only the first message is kept; later failures that follow from it do not overwrite the
    // cause.
    if (plan_.error.empty())
        plan_.error = std::move(message);
    return false;
}

bool Planner::chooseStreams()
{
    // A container with no default video codec still counts as holding video when the options name
    // a video encoder.
    const bool containerHasVideo = format()->video_codec != AV_CODEC_ID_NONE || !opt_.VideoCodec.empty();
    wantVideo_ = src_.video && !opt_.DisableVideo && containerHasVideo;
    if (src_.video && !opt_.DisableVideo && !containerHasVideo)
        note(kLogInfo, std::string("The ") + format()->name + " format holds no video; the picture is left out.");
    // Audio has no such override: a container without a default audio codec never gets audio.
    wantAudio_ = src_.audio && !opt_.DisableAudio && format()->audio_codec != AV_CODEC_ID_NONE;
    if (!wantVideo_ && !wantAudio_)
        return fail("Nothing to convert: \"" + sourceName_ + "\" has no stream the output can take.");
    if (wantVideo_) {
        plan_.video.emplace();
        if (!(plan_.video->encoder = chooseEncoder(AVMEDIA_TYPE_VIDEO, opt_.VideoCodec)))
            return false;
    }
    if (wantAudio_) {
        plan_.audio.emplace();
        plan_.audio->encoder = chooseEncoder(AVMEDIA_TYPE_AUDIO, opt_.AudioCodec);
        // A null encoder is not a failure when the AMR-NB bridge was chosen, because the bridge
        // writes the stream itself.
        if (!plan_.audio->encoder && !amrBridge_)
            return false;
        plan_.audio->amrBridge = amrBridge_;
    }
    return true;
}

// The options' encoder, then the target's, then the container's default; an encoder the
// container cannot hold gives way to the container's default.
const AVCodec* Planner::chooseEncoder(AVMediaType kind, std::string requested)
{
    const char* kindText = kind == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    // "AUTO" means the same as no choice, so the disc target's or the container's encoder follows.
    if (requested == "AUTO")
        requested.clear();
    if (requested.empty() && disc())
        requested = kind == AVMEDIA_TYPE_VIDEO ? disc()->videoEncoder : disc()->audioEncoder;
    const AVCodecID containerDefault = kind == AVMEDIA_TYPE_VIDEO ? format()->video_codec : format()->audio_codec;

    if (requested.empty()) {
        const AVCodec* codec = findDefaultEncoder(containerDefault);
        if (!codec)
            fail(std::string("No ") + kindText + " encoder is available for the " + format()->name +
                 " format (" + avcodec_get_name(containerDefault) + ").");
        return codec;
    }
    const std::string name = canonicalEncoderName(requested);
    if (name != requested)
        note(kLogInfo, "Encoder \"" + requested + "\" is provided by \"" + name + "\" here.");
    // The bridge is taken only for the "amr" muxer. For any other container the name goes on to
    // the normal lookup, and the next check gives its own message when that lookup finds nothing.
    if (name == kAmrBridgeEncoder && std::strcmp(format()->name, "amr") == 0) {
        amrBridge_ = true;
        return nullptr;
    }
    const AVCodec* codec = findEncoderByName(name);
    if (!codec && name == kAmrBridgeEncoder) {
        // The bridge writes bare .amr files only; inside another container there is no
        // encoder to fill the stream.
        fail("AMR-NB audio can only be written to .amr files; the " + std::string(format()->name) +
             " format needs another audio encoder.");
        return nullptr;
    }
    if (!codec) {
        fail(std::string("The ") + kindText + " encoder \"" + requested +
             "\" is not available in this FFmpeg build.");
        return nullptr;
    }
    // A name can resolve to an encoder of the other kind, for example an audio encoder named for
    // video.
    if (codec->type != kind) {
        fail("\"" + requested + "\" is not a " + kindText + " encoder.");
        return nullptr;
    }
    // An encoder the container cannot hold falls back to the container's default, with a warning
    // rather than a failure.
    if (!containerCanHold(format(), codec->id)) {
        const AVCodec* replacement = findDefaultEncoder(containerDefault);
        if (!replacement) {
            fail(std::string("The ") + format()->name + " format cannot hold " + avcodec_get_name(codec->id) +
                 " " + kindText + " and has no default " + kindText + " encoder.");
            return nullptr;
        }
        note(kLogWarning, std::string("The ") + format()->name + " format cannot hold " +
                              avcodec_get_name(codec->id) + " " + kindText + "; using \"" + replacement->name +
                              "\" instead of \"" + requested + "\".");
        return replacement;
    }
    return codec;
}

void Planner::planMux()
{
    MuxPlan& m = plan_.mux;
    const DiscTarget* t = disc();
    // Each value is taken from the options when positive, otherwise from the disc target,
    // otherwise 0 for the muxer's default.
    m.packetSize = opt_.PacketSize > 0 ? opt_.PacketSize : t ? t->packetSize : 0;
    m.muxRate = opt_.MuxRate > 0 ? opt_.MuxRate : t ? t->muxRate : 0;
    m.preloadSeconds = opt_.MuxPreload > 0 ? opt_.MuxPreload : t ? t->muxPreload : 0;
    // MuxDelay is in seconds and has no disc fallback; for example, 0.7 becomes 700000 µs.
    m.maxDelayUs = opt_.MuxDelay > 0 ? int(opt_.MuxDelay * AV_TIME_BASE) : 0;
}

} // namespace zemlo::media::planning

namespace zemlo::media {

using planning::kLogWarning;
using planning::Planner;

std::optional<DiscTarget> planDiscTarget(const TOutputOptions& options, const SourceFacts& source,
                                         std::vector<PlanNote>* notes)
{
    if (options.TargetType == TOptionTargetType::ttIgnore)
        return std::nullopt;
    std::string why;
    // Without video the rate is 0/1, and resolveNorm gets to decide the norm from that.
    const AVRational rate = source.video ? source.video->frameRate : AVRational{0, 1};
    const TvNorm norm = resolveNorm(options.NormType, rate, &why);
    // The explanation is kept only when it is not empty and a notes list was given.
    if (!why.empty() && notes)
        notes->push_back({kLogWarning, why});
    return discTarget(options.TargetType, norm);
}

const AVOutputFormat* planMuxer(const TOutputOptions& options, const SourceFacts& source, std::string* error)
{
    std::string formatName = options.FileFormat;
    if (formatName.empty()) {
        // The disc's muxer is used only when no format is named. The notes go nowhere here,
        // because run() records them again.
        if (const auto disc = planDiscTarget(options, source, nullptr))
            formatName = disc->muxer;
    }
    const AVOutputFormat* format = guessOutputFormat(formatName, options.FileName);
    // The message names the format when one was asked for, otherwise the file name whose extension
    // gave nothing.
    if (!format && error) {
        *error = !formatName.empty() ? "Unknown output format \"" + formatName + "\"."
                                     : "No output format is known for the file name \"" + options.FileName + "\".";
    }
    return format;
}

bool isKeptContainerTag(const std::string& key)
{
    // Written by whatever made the source, and by our muxer anew.
    static constexpr std::array kMakers{"encoder", "major_brand", "minor_version", "compatible_brands",
                                        "handler_name", "vendor_id", "duration"};
    // Empty keys are dropped. The maker tags are compared without regard to case, so "Encoder" is
    // dropped as well.
    return !key.empty() && std::none_of(kMakers.begin(), kMakers.end(),
                                        [&](const char* maker) { return av_strcasecmp(maker, key.c_str()) == 0; });
}

bool isHdrTransfer(AVColorTransferCharacteristic trc)
{
    return trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67;
}

bool isInterlacedOrder(AVFieldOrder order)
{
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

bool isKeptStreamTag(const std::string& key)
{
    return av_strcasecmp(key.c_str(), "language") == 0 || av_strcasecmp(key.c_str(), "title") == 0;
}

OutputPlan planOutput(const TOutputOptions& options, const SourceFacts& source, const AVOutputFormat* muxer,
                      const std::string& sourceName)
{
    // Messages fall back to the output file name when no source name is given.
    OutputPlan plan = Planner(options, source, muxer, sourceName.empty() ? options.FileName : sourceName).run();
    // The cover is planned only on a plan without an error.
    if (plan.ok())
        planCover(options, source, plan);
    return plan;
}

} // namespace zemlo::media
