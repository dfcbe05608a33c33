#include "catalogue/output_options.h"

#include <charconv>
#include <stdexcept>

namespace zemlo::catalogue {

namespace {

int toInt(const std::string& text, const char* what)
{
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        throw std::invalid_argument(std::string("'") + text + "' is not a valid " + what);
    return value;
}

// "libx264" runs with libx264's default preset; other encoders take no preset.
void setVideoCodec(const std::string& codec, media::TOutputOptions& options)
{
    if (codec.empty())
        return;
    options.VideoCodec = codec;
    options.VideoPreset = codec == "libx264" ? "libx264-default" : "";
}

std::string column(const std::vector<std::string>& columns, size_t n)
{
    return n < columns.size() ? columns[n] : std::string();
}

} // namespace

media::TOptionTargetType TargetTypeOf(const std::string& text)
{
    if (text == "vcd")
        return media::TOptionTargetType::ttVCD;
    if (text == "svcd")
        return media::TOptionTargetType::ttSVCD;
    if (text == "dvd")
        return media::TOptionTargetType::ttDVD;
    return media::TOptionTargetType::ttIgnore;
}

media::TOptionNormType NormTypeOf(const std::string& text)
{
    if (text == "PAL")
        return media::TOptionNormType::ntPAL;
    if (text == "NTSC")
        return media::TOptionNormType::ntNTSC;
    return media::TOptionNormType::ntAuto;
}

media::TOutputOptions BuildOutputOptions(const CurrentSettings& s)
{
    media::TOutputOptions o;
    setVideoCodec(s.Video_VideoCodec, o);
    if (!s.Video_AudioCodec.empty() && s.Video_AudioCodec != "AUTO")
        o.AudioCodec = s.Video_AudioCodec;
    if (!s.Video_AudioChannels.empty())
        o.AudioChannels = toInt(s.Video_AudioChannels, "channel count");
    if (!s.Video_VideoTag.empty())
        o.VideoTag = s.Video_VideoTag;
    if (!s.Video_FrameSize.empty())
        o.FrameSize = s.Video_FrameSize;
    if (s.Video_VideoBitrate != -1000)
        o.VideoBitrate = s.Video_VideoBitrate;
    if (!s.Video_FrameRate.empty())
        o.FrameRate = s.Video_FrameRate;
    if (s.Video_AudioBitrate != -1000 && s.Video_AudioBitrate != -2000)
        o.AudioBitrate = s.Video_AudioBitrate;
    if (!s.Video_AudioSampleRate.empty() && s.Video_AudioSampleRate != "AUTO")
        o.AudioSampleRate = toInt(s.Video_AudioSampleRate, "sample rate");
    if (!s.Video_FrameAspectRatio.empty())
        o.FrameAspectRatio = s.Video_FrameAspectRatio;
    o.DisableVideo = s.Video_DisableVideo;
    if (!s.Video_TargetType.empty())
        o.TargetType = TargetTypeOf(s.Video_TargetType);
    o.NormType = NormTypeOf(s.Video_NormType);
    o.AudioVolume = s.Video_AudioVolume != "256" ? toInt(s.Video_AudioVolume, "audio volume") : 256;
    if (!s.Video_FileFormat.empty())
        o.FileFormat = s.Video_FileFormat;
    if (!s.Video_VideoFilters.empty())
        o.VideoFilters = s.Video_VideoFilters;
    return o;
}

void BuildOutputOptions(const std::vector<std::string>& columns, media::TOutputOptions& o)
{
    // The row's columns are the whole truth about its settings: a column left empty (or holding
    // an "automatic" marker) by a later list or preset choice must give the converter's own
    // default, not whatever the record held from the time the file was added. Otherwise "保持原分辨率"
    // chosen after adding would still convert at the old size, and a row moved from a disc preset
    // to another one would still be encoded for the disc.
    const media::TOutputOptions initial;
    const std::string videoCodec = column(columns, 11);
    o.VideoCodec = initial.VideoCodec;
    o.VideoPreset = initial.VideoPreset;
    setVideoCodec(videoCodec, o);
    if (const std::string c = column(columns, 12); !c.empty() && c != "AUTO")
        o.AudioCodec = c;
    else
        o.AudioCodec = initial.AudioCodec;
    if (const std::string c = column(columns, 13); !c.empty())
        o.AudioChannels = toInt(c, "channel count");
    else
        o.AudioChannels = initial.AudioChannels;
    // x264 streams must not be relabelled with another codec's tag.
    if (const std::string c = column(columns, 14); !c.empty() && videoCodec != "libx264")
        o.VideoTag = c;
    else
        o.VideoTag.clear();
    o.FileExt = column(columns, 15);
    o.FrameSize = column(columns, 16);
    if (const std::string c = column(columns, 17); !c.empty())
        o.VideoBitrate = toInt(c, "video bit rate");
    else
        o.VideoBitrate = initial.VideoBitrate;
    o.FrameRate = column(columns, 18);
    if (const std::string c = column(columns, 19); c != "-1000" && c != "-2000")
        o.AudioBitrate = toInt(c, "audio bit rate");
    else
        o.AudioBitrate = initial.AudioBitrate;
    if (const std::string c = column(columns, 20); !c.empty() && c != "AUTO")
        o.AudioSampleRate = toInt(c, "sample rate");
    else
        o.AudioSampleRate = initial.AudioSampleRate;
    o.FrameAspectRatio = column(columns, 21);
    o.DisableVideo = column(columns, 22) == "True";
    o.TargetType = TargetTypeOf(column(columns, 23));
    o.NormType = NormTypeOf(column(columns, 24));
}

} // namespace zemlo::catalogue
