/*
 * Plans the output's main audio stream and, when all streams are asked for, its extra audio and
 * subtitle streams. planAudioStream fills one AudioPlan: rate, channels and bit rate come from the
 * options, then the disc target, then the source, and are then fitted to what the encoder lists.
 * It ends in a filter chain that resamples to that format. planOtherAudio gives each extra source
 * stream the main stream's encoder and keeps each adjustment note once. planSubtitles copies each
 * source subtitle stream, converts it to the container's text codec, or lists it as left out.
 */
#include "media/output_planner.h"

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

bool Planner::planAudio()
{
    // src_.audio is dereferenced below, so it must be set whenever plan_.audio is.
    if (!plan_.audio)
        return true;
    planAudioStream(*plan_.audio, *src_.audio);
    return true;
}

void Planner::planAudioStream(AudioPlan& a, const SourceAudio& in)
{
    a.sourceIndex = in.index;
    const DiscTarget* t = disc();
    // A zero or negative result falls back to the source: with no option and no disc, 0 becomes
    // in.sampleRate.
    int rate = pick(opt_.AudioSampleRate, t ? t->audioSampleRate : 0);
    if (rate <= 0)
        rate = in.sampleRate;
    int channels = pick(opt_.AudioChannels, t ? t->audioChannels : 0);
    if (channels <= 0)
        channels = in.channels;
    a.rateControl.bitRate = std::max(0, pick(opt_.AudioBitrate, t ? t->audioBitrate : 0));
    a.rateControl.tolerance = std::max(0, opt_.AudioBitRateTolerance);

    AVChannelLayout layout{};
    // The AMR bridge fixes 8000 Hz mono S16 and ignores the options and the encoder's lists.
    if (a.amrBridge) {
        rate = 8000;
        av_channel_layout_default(&layout, 1);
        a.sampleFmt = AV_SAMPLE_FMT_S16;
    } else {
        const AVCodec* codec = a.encoder;
        // Ties keep the earlier listed rate: 44100 wanted from 48000 and 32000 gives 48000, a
        // difference of 3900 against 12100.
        const int nearest = nearestSampleRate(codec, rate);
        if (nearest != rate) {
            note(kLogInfo, "Sample rate " + std::to_string(rate) + " Hz is not available for " + codec->name +
                               "; using " + std::to_string(nearest) + " Hz.");
            rate = nearest;
        }
        layout = chooseLayout(codec, channels);
        if (layout.nb_channels != channels)
            note(kLogInfo, std::to_string(channels) + " channels are not available for " + codec->name +
                               "; using " + std::to_string(layout.nb_channels) + ".");
        a.sampleFmt = chooseSampleFormat(codec, in.sampleFmt);
    }
    // The layout is described before it is released; the text is what aformat takes.
    char layoutText[128] = {};
    av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
    a.channels = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    a.sampleRate = rate;
    a.channelLayout = layoutText;

    // The address test tells the main stream from entries of plan_.otherAudio, so only the main
    // stream gets the loudness chain.
    std::string chain = plan_.audio && &a == &*plan_.audio ? loudnessPiece() : std::string();
    // AudioVolume is in 256ths: 128 gives volume=0.500000. A negative value, 256 or a loudness
    // chain leaves the level alone.
    if (chain.empty() && opt_.AudioVolume >= 0 && opt_.AudioVolume != 256)
        chain += "volume=" + std::to_string(opt_.AudioVolume / 256.0) + ",";
    // aformat pins the format, rate and layout the encoder is fed.
    chain += "aresample=" + std::to_string(rate) + ",aformat=sample_fmts=" + av_get_sample_fmt_name(a.sampleFmt) +
             ":sample_rates=" + std::to_string(rate) + ":channel_layouts=" + a.channelLayout;
    a.filterChain = chain;
}

bool Planner::planOtherStreams()
{
    if (!opt_.AllStreams)
        return true;
    // streamHome is null for a muxer missing from its table; both planners below take that case.
    const StreamHome* home = streamHome(format()->name);
    planOtherAudio(home);
    if (!opt_.DisableSubtitle)
        planSubtitles(home);
    return true;
}

void Planner::planOtherAudio(const StreamHome* home)
{
    if (!plan_.audio || src_.otherAudio.empty())
        return;
    const std::string count = std::to_string(src_.otherAudio.size() + 1);
    // With no home, or with the AMR bridge, the extra streams are not planned and only the main
    // stream goes out.
    if (plan_.audio->amrBridge || !home) {
        note(kLogWarning, std::string("The ") + format()->name + " format holds one audio stream; the best of the " +
                              count + " audio streams is kept.");
        return;
    }
    // The same settings for every stream; what they need adjusted was said for the first.
    const size_t notesBefore = plan_.notes.size();
    for (const SourceAudio& in : src_.otherAudio) {
        AudioPlan a;
        a.encoder = plan_.audio->encoder;
        planAudioStream(a, in);
        plan_.otherAudio.push_back(std::move(a));
    }
    // The loop's notes are cut off and re-added only if an equal note is not there yet. Three
    // streams at 44100 Hz for a 48000-only encoder leave one rate note.
    std::vector<PlanNote> added(plan_.notes.begin() + long(notesBefore), plan_.notes.end());
    plan_.notes.resize(notesBefore);
    for (PlanNote& n : added) {
        if (std::find(plan_.notes.begin(), plan_.notes.end(), n) == plan_.notes.end())
            plan_.notes.push_back(std::move(n));
    }
}

void Planner::planSubtitles(const StreamHome* home)
{
    std::string dropped;
    for (const SourceSubtitle& in : src_.subtitles) {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(in.codec);
        const bool text = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
        const AVCodecID own = home ? home->textSubtitles : AV_CODEC_ID_NONE;
        // A null encoder marks a copied stream: the home's own text codec, or any codec the muxer
        // reports as supported (1) when the home copies what it holds.
        if (own != AV_CODEC_ID_NONE &&
            (in.codec == own || (home->copiesWhatItHolds && avformat_query_codec(format(), in.codec, FF_COMPLIANCE_NORMAL) == 1))) {
            plan_.subtitles.push_back({in.index, in.codec, nullptr});
            continue;
        }
        // Conversion needs a text source, an encoder for the home's codec and a decoder for the
        // source.
        const AVCodec* encoder = own != AV_CODEC_ID_NONE && text ? avcodec_find_encoder(own) : nullptr;
        if (encoder && avcodec_find_decoder(in.codec)) {
            plan_.subtitles.push_back({in.index, in.codec, encoder});
            note(kLogInfo, "Subtitle stream " + std::to_string(in.index) + " (" + avcodec_get_name(in.codec) +
                               ") is converted to " + encoder->name + " for the " + format()->name + " format.");
            continue;
        }
        // The dropped streams are gathered into one note, such as "stream 3 (codec, eng), stream 4
        // (codec)".
        dropped += (dropped.empty() ? "stream " : ", stream ") + std::to_string(in.index) + " (" +
                   avcodec_get_name(in.codec) + (in.language.empty() ? "" : ", " + in.language) + ")";
    }
    if (dropped.empty())
        return;
    // The wording depends on whether the format holds any text subtitles.
    if (home && home->textSubtitles != AV_CODEC_ID_NONE)
        note(kLogWarning, std::string("The ") + format()->name + " format holds only text subtitles (" +
                              avcodec_get_name(home->textSubtitles) + "); subtitles left out: " + dropped + ".");
    else
        note(kLogWarning, std::string("The ") + format()->name + " format holds no subtitles; subtitles left out: " +
                              dropped + ".");
}

} // namespace zemlo::media::planning
