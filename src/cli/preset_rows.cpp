/*
 * Builds, once per process, a readable row for every catalogue preset, and filters those rows by
 * category, extension, codec and free words. makeRow resolves each preset with no choices made,
 * guesses its container from the disc target's muxer or the preset's extension, and asks
 * writtenCodec which video and audio codec ends up in the file. presetRows keeps the rows in a
 * function-local static, and findPresetRow and matches read that cache. Matching ignores case and
 * accepts other names for a codec from kCodecNames.
 */
#include "cli/preset_rows.h"

#include "catalogue/preset_choices.h"
#include "catalogue/tables.h"
#include "catalogue/typed_entries.h"
#include "media/disc_target.h"
#include "media/encoder_resolution.h"

#include <algorithm>

namespace zemlo::cli {

namespace {

using catalogue::OptionKind;

// Only ASCII A to Z are folded; every other byte, including each byte of a UTF-8 sequence, passes
// through unchanged, so "É" does not match "é".
std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// An empty needle is found in any haystack, because find of an empty string returns 0.
bool contains(const std::string& haystack, const std::string& needle)
{
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

// The codec a preset's stream ends up in, chosen as the converter chooses its encoder: the
// preset's encoder, else the disc target's, else the container's default; an encoder the
// container cannot hold gives way to the default.
std::string writtenCodec(bool video, std::string encoder, const media::TOutputOptions& o,
                         const AVOutputFormat* format)
{
    // AUTO counts as no encoder at all, so the disc target or the container decides.
    if (encoder == "AUTO")
        encoder.clear();
    if (encoder.empty() && o.TargetType != media::TOptionTargetType::ttIgnore) {
        // The TV norm is fixed at PAL here, so disc rows show the PAL target's encoders.
        const media::DiscTarget disc = media::discTarget(o.TargetType, media::TvNorm::Pal);
        encoder = video ? disc.videoEncoder : disc.audioEncoder;
    }
    // With no format guessed, the default is AV_CODEC_ID_NONE, and a stream with no encoder named
    // then yields an empty codec.
    const AVCodecID containerDefault = format ? (video ? format->video_codec : format->audio_codec) : AV_CODEC_ID_NONE;
    AVCodecID id = containerDefault;
    if (!encoder.empty()) {
        const std::string name = media::canonicalEncoderName(encoder);
        // The AMR bridge encoder is not looked up among the library's encoders; its stream is
        // reported as AMR-NB.
        if (name == media::kAmrBridgeEncoder)
            id = AV_CODEC_ID_AMR_NB;
        else if (const AVCodec* codec = media::findEncoderByName(name))
            id = codec->id;
        // Example: if a preset names an encoder that the guessed container cannot hold, the row
        // shows the container's own default codec.
        if (format && !media::containerCanHold(format, id))
            id = containerDefault;
    }
    // avcodec_get_name gives the short codec name, such as "h264"; NONE becomes an empty string,
    // which videoColumn shows as "-".
    return id == AV_CODEC_ID_NONE ? std::string() : avcodec_get_name(id);
}

PresetRow makeRow(const catalogue::PresetRecord& preset)
{
    PresetRow row;
    row.code = preset.code;
    if (const catalogue::CategoryRecord* category = catalogue::findCategory(preset.categoryIndex))
        row.category = category->caption;
    row.title = preset.title;
    row.caption = preset.caption;
    const std::string ext = catalogue::PresetOutputExtension(preset.code);
    // The catalogue extension keeps its leading dot, so ".mp4" becomes "mp4"; an empty extension
    // stays empty.
    row.ext = ext.empty() ? ext : ext.substr(1);

    // No choices are passed, so the row describes the preset's defaults.
    const media::TOutputOptions o = catalogue::ResolvePreset({preset.code, {}});
    std::string muxer;
    if (o.TargetType != media::TOptionTargetType::ttIgnore)
        muxer = media::discTarget(o.TargetType, media::TvNorm::Pal).muxer;
    const AVOutputFormat* format = media::guessOutputFormat(muxer, "output" + ext);
    // A video column appears when the container has a default video codec or when the preset names
    // its own video codec.
    const bool containerHasVideo = (format && format->video_codec != AV_CODEC_ID_NONE) || !o.VideoCodec.empty();
    if (!o.DisableVideo && containerHasVideo) {
        row.videoCodec = writtenCodec(true, o.VideoCodec, o, format);
        const catalogue::ShownOptionList sizes = catalogue::ShownList(preset.code, OptionKind::Resolution);
        // A negative defaultIndex means the list has no default, and the size is left empty.
        if (sizes.defaultIndex >= 0)
            row.videoSize = catalogue::PlainEntryText(OptionKind::Resolution,
                                                      sizes.entries[static_cast<size_t>(sizes.defaultIndex)]);
    }
    // Unlike video, audio depends only on the container's default: a preset's own AudioCodec does
    // not add an audio column to a container that has none.
    if (format && format->audio_codec != AV_CODEC_ID_NONE)
        row.audioCodec = writtenCodec(false, o.AudioCodec, o, format);
    return row;
}

// Other names people use for the codecs the catalogue writes, so that "x264" or "avc" finds h264.
struct CodecNames {
    const char* codec;
    std::vector<std::string> names; // lower case
};

// Keys are the names avcodec_get_name returns; the aliases must be lower case, because the wanted
// text is lowered before it is compared.
const std::vector<CodecNames> kCodecNames = {
    {"h264", {"h.264", "avc", "x264", "libx264"}},
    {"mpeg4", {"mpeg-4", "xvid", "divx", "libxvid"}},
    {"mp3", {"libmp3lame", "lame"}},
    {"aac", {"libfaac"}},
    {"amr_nb", {"amr", "libopencore_amrnb"}},
    {"vorbis", {"libvorbis"}},
    {"mpeg2video", {"mpeg2", "mpeg-2"}},
    {"mpeg1video", {"mpeg1", "mpeg-1"}},
    {"msmpeg4v3", {"msmpeg4", "divx3"}},
    {"wmav2", {"wma"}},
    {"wmv2", {"wmv"}},
    {"hevc", {"h.265", "h265", "x265", "libx265"}},
    {"vp9", {"libvpx-vp9", "libvpx"}},
    {"av1", {"svt-av1", "libsvtav1"}},
    {"opus", {"libopus"}},
};

// Other names people use for the codecs the catalogue writes, so that "x264" or "avc" finds h264.
bool codecMatches(const std::string& codec, const std::string& wanted)
{
    // A row without that stream never matches, not even an empty wanted text.
    if (codec.empty())
        return false;
    const std::string w = lower(wanted);
    if (w == codec)
        return true;
    // Only the entry for the row's own codec is consulted, so "avc" matches an h264 row but not an
    // mpeg4 row.
    for (const CodecNames& entry : kCodecNames) {
        if (codec == entry.codec)
            return std::find(entry.names.begin(), entry.names.end(), w) != entry.names.end();
    }
    return false;
}

std::string withoutDot(const std::string& ext)
{
    return !ext.empty() && ext.front() == '.' ? ext.substr(1) : ext;
}

} // namespace

std::string PresetRow::videoColumn() const
{
    // Example: "h264" with "1280x720" gives "h264 1280x720"; with no size it gives just "h264".
    if (videoCodec.empty())
        return "-";
    return videoSize.empty() ? videoCodec : videoCodec + " " + videoSize;
}

const std::vector<PresetRow>& presetRows()
{
    // The rows are built on the first call, and the language initialises this static only once,
    // even across threads; the returned reference stays valid for the life of the program.
    static const std::vector<PresetRow> rows = [] {
        std::vector<PresetRow> all;
        for (const catalogue::PresetRecord& preset : catalogue::presets())
            all.push_back(makeRow(preset));
        return all;
    }();
    return rows;
}

const PresetRow* findPresetRow(int code)
{
    for (const PresetRow& row : presetRows()) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

bool matches(const PresetRow& row, const PresetFilter& filter)
{
    if (!filter.category.empty() && !contains(row.category, filter.category))
        return false;
    // Extensions are compared whole, not as substrings: "mp" does not match "mp4", while ".MP4"
    // does.
    if (!filter.ext.empty() && lower(withoutDot(filter.ext)) != lower(row.ext))
        return false;
    // The codec filter passes when either the video codec or the audio codec matches.
    if (!filter.codec.empty() && !codecMatches(row.videoCodec, filter.codec) &&
        !codecMatches(row.audioCodec, filter.codec))
        return false;
    // Every word must be found in the row, and within one word any field is enough; the code,
    // extension and size must match whole, while category, title and caption match by substring.
    for (const std::string& word : filter.words) {
        const bool found = std::to_string(row.code) == word || contains(row.category, word) ||
                           lower(row.ext) == lower(withoutDot(word)) || contains(row.title, word) ||
                           contains(row.caption, word) || codecMatches(row.videoCodec, word) ||
                           codecMatches(row.audioCodec, word) || lower(row.videoSize) == lower(word);
        if (!found)
            return false;
    }
    return true;
}

} // namespace zemlo::cli
