/*
 * Turns settings into the converter's output options, either from the current settings or from a
 * file-list row's column texts. The row path also asks the row's chosen advanced list whether a
 * keep-the-source entry applies. Number fields are parsed strictly, and bad text throws
 * std::invalid_argument.
 */
#include "catalogue/output_options.h"

#include "catalogue/rules.h"
#include "catalogue/tables.h"

#include <charconv>
#include <stdexcept>

namespace zemlo::catalogue {

namespace {

int toInt(const std::string& text, const char* what)
{
    // One leading '+' is skipped. The whole remaining text must be a number that fits in an int:
    // "+44100" gives 44100, while "44k", "", "+" and a too-large value throw.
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
    // An empty codec leaves both the codec and the preset as they were.
    if (codec.empty())
        return;
    options.VideoCodec = codec;
    options.VideoPreset = codec == "libx264" ? "libx264-default" : "";
}

std::string column(const std::vector<std::string>& columns, size_t n)
{
    // A column past the end of the row reads as empty.
    return n < columns.size() ? columns[n] : std::string();
}

// The entry the row's advanced list of `kind` shows: the row's preset (column 9) names the list,
// column 10 the chosen index. Empty when the row does not say.
std::string_view rowListText(const std::vector<std::string>& columns, OptionKind kind)
{
    // Column 9 is decoded into category and preset positions, which must lead to a known preset
    // with an option assignment.
    const auto position = DecodeRowPresetKey(column(columns, 9));
    if (!position)
        return {};
    const auto presets = presetsOfCategory(position->categoryIndex);
    if (position->presetIndex < 0 || static_cast<size_t>(position->presetIndex) >= presets.size())
        return {};
    const OptionAssignment* assignment = findAssignment(presets[static_cast<size_t>(position->presetIndex)].code);
    if (!assignment)
        return {};
    const ValueList* list = findValueList(kind, assignment->lists[static_cast<size_t>(kind)].list);
    const std::string indexes = column(columns, 10);
    // Column 10 holds two digits per kind starting at that kind's offset. With an offset of 2,
    // "010305" gives "03", which is index 3 into the list's entries.
    const size_t offset = static_cast<size_t>(OptionIndexOffset(kind));
    if (!list || indexes.size() < offset + 2)
        return {};
    int index = -1;
    const char* first = indexes.data() + offset;
    // Exactly two characters must parse; " 3" or "3x" returns empty.
    if (const auto [end, error] = std::from_chars(first, first + 2, index); error != std::errc() || end != first + 2)
        return {};
    if (index < 0 || static_cast<size_t>(index) >= list->entries.size())
        return {};
    return list->entries[static_cast<size_t>(index)];
}

// True when the row's list of `kind` shows a keep-the-source or automatic entry.
bool rowKeepsSource(const std::vector<std::string>& columns, OptionKind kind)
{
    const std::string_view text = rowListText(columns, kind);
    if (text.empty())
        return false;
    // A list entry keeps the source when its converted value is empty or -1000. The video bit rate
    // list has no such entry.
    switch (kind) {
    case OptionKind::Resolution: return FrameSizeOf(text).empty();
    case OptionKind::FrameRate: return FrameRateOf(text).empty();
    case OptionKind::AudioBitrate: return AudioBitrateOf(text) == -1000;
    case OptionKind::SampleRate: return SampleRateOf(text, "").empty();
    case OptionKind::Aspect: return AspectOf(text) == std::string();
    case OptionKind::VideoBitrate: return false;
    }
    return false;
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
    // Starts from the default options, and every skipped field keeps its default.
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
    // -1000 (no explicit value) keeps the default. Other values, -1 included, are copied.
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
    // Always set: text other than "PAL" or "NTSC", empty included, gives ntAuto.
    o.NormType = NormTypeOf(s.Video_NormType);
    // "256" skips the parse; any other text must be an integer or this throws.
    o.AudioVolume = s.Video_AudioVolume != "256" ? toInt(s.Video_AudioVolume, "audio volume") : 256;
    if (!s.Video_FileFormat.empty())
        o.FileFormat = s.Video_FileFormat;
    if (!s.Video_VideoFilters.empty())
        o.VideoFilters = s.Video_VideoFilters;
    return o;
}

void BuildOutputOptions(const std::vector<std::string>& columns, media::TOutputOptions& o)
{
    // The record still holds what the file was added with. Columns only the preset writes are
    // the row's whole truth: an empty one means the converter's default (a row moved off a disc
    // preset must not still be encoded for the disc). Columns the advanced lists also write are
    // emptied by a preset that leaves the value open; there the record's value stands unless
    // the row's list shows a keep-the-source entry ("保持原分辨率" chosen after adding).
    const media::TOutputOptions initial;
    // Changes the field only when the row's list shows a keep-the-source entry. Otherwise the
    // value already in o stays.
    const auto listDriven = [&](OptionKind kind, auto& field, auto defaultValue) {
        if (rowKeepsSource(columns, kind))
            field = defaultValue;
    };
    const std::string videoCodec = column(columns, 11);
    // The codec, audio codec, channels and tag are reset to defaults whenever their column is
    // empty, so nothing survives from the record.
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
    // The extension is copied as it is, even when empty.
    o.FileExt = column(columns, 15);
    // For example, with column 16 empty and the resolution list showing a keep-the-source entry,
    // FrameSize returns to the default. With the list on a sized entry, the record's FrameSize
    // stays.
    if (const std::string c = column(columns, 16); !c.empty())
        o.FrameSize = c;
    else
        listDriven(OptionKind::Resolution, o.FrameSize, initial.FrameSize);
    // An empty column 17 leaves the record's bit rate; no list is consulted.
    if (const std::string c = column(columns, 17); !c.empty())
        o.VideoBitrate = toInt(c, "video bit rate");
    if (const std::string c = column(columns, 18); !c.empty())
        o.FrameRate = c;
    else
        listDriven(OptionKind::FrameRate, o.FrameRate, initial.FrameRate);
    // Any other text, empty included, is parsed and must be an integer.
    if (const std::string c = column(columns, 19); c != "-1000" && c != "-2000")
        o.AudioBitrate = toInt(c, "audio bit rate");
    else
        listDriven(OptionKind::AudioBitrate, o.AudioBitrate, initial.AudioBitrate);
    if (const std::string c = column(columns, 20); !c.empty() && c != "AUTO")
        o.AudioSampleRate = toInt(c, "sample rate");
    else
        listDriven(OptionKind::SampleRate, o.AudioSampleRate, initial.AudioSampleRate);
    if (const std::string c = column(columns, 21); !c.empty())
        o.FrameAspectRatio = c;
    else
        listDriven(OptionKind::Aspect, o.FrameAspectRatio, initial.FrameAspectRatio);
    // Only the exact text "True" disables video.
    o.DisableVideo = column(columns, 22) == "True";
    // The target, the norm and the disable flag are taken from the row every time; an empty column
    // gives ttIgnore or ntAuto.
    o.TargetType = TargetTypeOf(column(columns, 23));
    o.NormType = NormTypeOf(column(columns, 24));
}

} // namespace zemlo::catalogue
