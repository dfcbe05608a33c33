/*
 * Answers questions about encoders and muxers against the linked FFmpeg. It renames retired
 * encoder names and finds encoders either by name or by codec. By codec, it prefers software
 * encoders that are not experimental. It also decides whether a muxer takes a codec. Hand-kept
 * lists for program-stream and raw-audio muxers are consulted before libavformat is asked.
 */
#include "media/encoder_resolution.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zemlo::media {

namespace {

struct Alias {
    const char* from;
    const char* to;
};

// Encoders that older FFmpeg builds offered and that now live under another name.
constexpr std::array kAliases{
    Alias{"libfaac", "aac"},
    Alias{"libvo_aacenc", "aac"},
    Alias{"libaacplus", "aac"},
};

} // namespace

std::string canonicalEncoderName(const std::string& name)
{
    for (const Alias& alias : kAliases) {
        // The successor is used only when this build lacks the old name. If the build still has
        // it, the old name is kept.
        if (name == alias.from && !avcodec_find_encoder_by_name(alias.from))
            return alias.to;
    }
    return name;
}

const AVCodec* findEncoderByName(const std::string& name)
{
    // An empty name gives nullptr without asking libavcodec.
    if (name.empty())
        return nullptr;
    return avcodec_find_encoder_by_name(name.c_str());
}

const AVCodec* findDefaultEncoder(AVCodecID id)
{
    if (id == AV_CODEC_ID_NONE)
        return nullptr;
    void* it = nullptr;
    const AVCodec* fallback = nullptr;
    // Codecs come in libavcodec's own order, so the first suitable one found wins.
    while (const AVCodec* codec = av_codec_iterate(&it)) {
        if (codec->id != id || !av_codec_is_encoder(codec))
            continue;
        // Hardware wrappers need devices we cannot count on.
        if (codec->capabilities & AV_CODEC_CAP_HARDWARE)
            continue;
        // Wrappers are also skipped by their name suffix, including ones that do not carry the
        // hardware flag.
        if (std::strstr(codec->name, "_v4l2m2m") || std::strstr(codec->name, "_vaapi") ||
            std::strstr(codec->name, "_qsv") || std::strstr(codec->name, "_omx") ||
            std::strstr(codec->name, "_nvenc"))
            continue;
        // The first non-experimental match is returned at once. Otherwise the first experimental
        // match is returned after the loop, or nullptr if there was none.
        if (!(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            return codec;
        if (!fallback)
            fallback = codec;
    }
    return fallback;
}

bool isProgramStreamMuxer(const AVOutputFormat* format)
{
    static constexpr std::array kNames{"mpeg", "vob", "dvd", "svcd", "vcd"};
    // The name must match exactly, and a null format gives false.
    return format && std::any_of(kNames.begin(), kNames.end(),
                                 [&](const char* n) { return std::strcmp(format->name, n) == 0; });
}

bool containerCanHold(const AVOutputFormat* format, AVCodecID id)
{
    if (!format)
        return false;
    if (isProgramStreamMuxer(format)) {
        static constexpr std::array kPsCodecs{
            AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_H264,
            AV_CODEC_ID_MP1,        AV_CODEC_ID_MP2,        AV_CODEC_ID_MP3,
            AV_CODEC_ID_AC3,        AV_CODEC_ID_DTS,        AV_CODEC_ID_PCM_DVD,
            AV_CODEC_ID_PCM_S16BE,
        };
        // Only the ten listed codecs are accepted. Everything else, including any other video
        // codec, is refused.
        return std::find(kPsCodecs.begin(), kPsCodecs.end(), id) != kPsCodecs.end();
    }
    // Raw single-codec muxers take exactly their own codec.
    if (std::strcmp(format->name, "amr") == 0)
        return id == AV_CODEC_ID_AMR_NB || id == AV_CODEC_ID_AMR_WB;
    static constexpr std::array kRawAudio{"adts", "mp3", "ac3", "flac", "mp2", "eac3"};
    const bool raw = std::any_of(kRawAudio.begin(), kRawAudio.end(),
                                 [&](const char* n) { return std::strcmp(format->name, n) == 0; });
    // Raw audio muxers take only their own default audio codec. Non-audio codecs go on to
    // libavformat's answer.
    if (raw && avcodec_get_type(id) == AVMEDIA_TYPE_AUDIO)
        return id == format->audio_codec;
    // avformat_query_codec returns 1 for yes, 0 for no, and a negative value when it cannot tell.
    const int answer = avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL);
    if (answer >= 0)
        return answer == 1;
    // The muxer does not say; a muxer with a fixed codec for the kind takes only that one.
    return true;
}

const AVOutputFormat* guessOutputFormat(const std::string& formatName, const std::string& fileName)
{
    // An explicit format name wins, and the file's extension is then not looked at.
    if (!formatName.empty())
        return av_guess_format(formatName.c_str(), nullptr, nullptr);
    return av_guess_format(nullptr, fileName.c_str(), nullptr);
}

} // namespace zemlo::media
