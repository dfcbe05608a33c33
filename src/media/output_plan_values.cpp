/*
 * Free helpers for the planner. They parse rate and aspect text, and fit sizes, sample rates,
 * channel layouts and sample formats to what an encoder lists. They also read an encoder's default
 * bit rate and look up a muxer's stream home. None touches planner state. The codec-list helpers
 * fall back to the wish or the source when the encoder lists nothing.
 */
#include "media/output_planner.h"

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

bool hasPrivateOption(const AVCodec* codec, const char* name)
{
    // AV_OPT_SEARCH_FAKE_OBJ lets av_opt_find search the class without a context; codec must be
    // non-null.
    return codec->priv_class &&
           av_opt_find(const_cast<AVClass**>(&codec->priv_class), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

std::optional<AVRational> parseRate(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    AVRational r{0, 1};
    // Rates that parse but are zero or negative are refused, as are names that do not parse.
    if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0)
        return std::nullopt;
    return r;
}

std::optional<AVRational> parseAspect(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    AVRational r{0, 1};
    // Ratios are reduced to terms of at most 255; "16:9" gives 16/9.
    if (av_parse_ratio(&r, text.c_str(), 255, 0, nullptr) < 0 || r.num <= 0 || r.den <= 0)
        return std::nullopt;
    return r;
}

std::pair<int, int> nearestH263Size(int w, int h)
{
    // The closest area wins, ties going to the smaller size. For 320x240 (76800): 176x144 is 51456
    // off and 352x288 is 24576 off, so 352x288.
    static constexpr std::array<std::pair<int, int>, 5> kSizes{
        {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}}};
    auto best = kSizes[0];
    double bestDist = std::numeric_limits<double>::max();
    for (auto s : kSizes) {
        const double d = std::fabs(double(s.first) * s.second - double(w) * h);
        if (d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    return best;
}

int roundDownTo(int v, int multiple)
{
    // The result is never below the multiple: 5 by 2 gives 4, and 1 by 2 gives 2.
    return std::max(multiple, v / multiple * multiple);
}

int nearestSampleRate(const AVCodec* codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    int best = codec->supported_samplerates[0];
    // The list ends with 0. A strict comparison keeps the earlier of two equally near rates.
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (std::abs(*r - wanted) < std::abs(best - wanted))
            best = *r;
    }
    return best;
}

AVChannelLayout chooseLayout(const AVCodec* codec, int wantedChannels)
{
    AVChannelLayout layout{};
    if (codec && codec->ch_layouts) {
        const AVChannelLayout* best = nullptr;
        // For 6 channels, lists of 1, 2 and 8 give 2; lists of 8 and 7 give 7.
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
            if (l->nb_channels == wantedChannels) {
                best = l;
                break;
            }
            // Otherwise the largest count below the wish, or failing that the smallest above.
            if (!best || (l->nb_channels < wantedChannels &&
                          (best->nb_channels > wantedChannels || l->nb_channels > best->nb_channels)) ||
                (best->nb_channels > wantedChannels && l->nb_channels < best->nb_channels))
                best = l;
        }
        if (best) {
            av_channel_layout_copy(&layout, best);
            return layout;
        }
    }
    // With no codec or no list, the default layout for the count is used; the caller must uninit
    // it.
    av_channel_layout_default(&layout, wantedChannels);
    return layout;
}

AVSampleFormat chooseSampleFormat(const AVCodec* codec, AVSampleFormat source)
{
    if (!codec->sample_fmts)
        return source;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == source)
            return source;
    }
    // Prefer the planar/packed twin of the source, then the codec's first choice.
    const AVSampleFormat alt = av_sample_fmt_is_planar(source) ? av_get_packed_sample_fmt(source)
                                                               : av_get_planar_sample_fmt(source);
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == alt)
            return alt;
    }
    return codec->sample_fmts[0];
}

int64_t defaultBitRate(const AVCodec* codec)
{
    // A fresh context holds the encoder's default bit rate; a failed allocation gives 0.
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const int64_t rate = ctx ? ctx->bit_rate : 0;
    avcodec_free_context(&ctx);
    return rate;
}

std::string rateText(AVRational r)
{
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

int pick(int optionValue, int targetValue)
{
    // Zero or a negative option defers to the target.
    return optionValue > 0 ? optionValue : targetValue;
}

const StreamHome* streamHome(const char* muxer)
{
    // Muxers are matched by exact name.
    for (const StreamHome& home : kStreamHomes) {
        if (std::strcmp(home.muxer, muxer) == 0)
            return &home;
    }
    return nullptr;
}

std::string uprightFilters(const Orientation& orientation)
{
    const std::string filters = orientation.filters();
    // The trailing comma lets the result be joined ahead of further filters; empty stays empty.
    return filters.empty() ? filters : filters + ",";
}

int portraitWidthInMpegFrame(AVCodecID codec, int shownWidth, int shownHeight, int frameWidth, AVRational frameAspect)
{
    // The result is the portrait width inside a frame whose pixels stretch to frameAspect. For
    // 1080x1920 in a 720-wide 4/3 frame: 0.5625 * 720 / 1.333 = 303.75, which becomes 304.
    if ((codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO) || shownHeight <= shownWidth)
        return 0;
    const double width = double(shownWidth) / shownHeight * frameWidth / av_q2d(frameAspect);
    return std::min(frameWidth, roundDownTo(int(std::lround(width)), 2));
}

} // namespace zemlo::media::planning
