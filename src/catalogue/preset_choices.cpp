/*
 * Works out, for a catalogue preset, the converter options it produces and the entries each of the
 * six advanced lists shows. List entries and the preset's own parameters are each reduced to one
 * compared text form, by entryValue and presetValue, so they can be matched. ShownList makes the
 * matching entry the default, or appends the preset's value in the list's wording when no entry
 * matches. ResolvePreset builds a record from the preset alone with presetOptions, then applies
 * each non-null user choice through applyChoice, which rejects texts that are no value of their
 * list.
 */
#include "catalogue/preset_choices.h"

#include "catalogue/rules.h"
#include "catalogue/typed_entries.h"
#include "media/disc_target.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zemlo::catalogue {

namespace {

// Values are compared in one written form per list: "" for keep-the-source / automatic, a frame
// size as "720*576", bit rates and sample rates in whole units, frame rates with two decimals,
// aspects as "16:9".

std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    // Accepts only a text that is entirely a decimal int: "25" gives 25, while "25x", "" and a
    // number beyond int's range give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Both a preset's bit rate and a list entry's rate pass through here, so they meet in the same
// form: 128000 gives "128000".
std::string bitrateForm(int bitsPerSecond)
{
    // -1 (not set), -1000 and -2000 all leave the rate to the encoder.
    return bitsPerSecond < 0 ? std::string() : std::to_string(bitsPerSecond);
}

// Constant-quality levels never compare equal to a bit rate.
std::string qualityForm(int level)
{
    return "q" + std::to_string(level);
}

std::optional<std::string> frameRateForm(std::string_view text)
{
    if (text.empty())
        return std::string();
    // strtod needs a null-terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double rate = std::strtod(copy.c_str(), &end);
    // The whole text must be a number in (0, 1000]; the !(rate > 0) form also rejects NaN.
    if (end != copy.c_str() + copy.size() || !(rate > 0) || rate > 1000)
        return std::nullopt;
    char formatted[32];
    // Two decimals make "25" and "25.000" compare equal, both as "25.00".
    std::snprintf(formatted, sizeof formatted, "%.2f", rate);
    return std::string(formatted);
}

std::string sampleRateForm(std::string_view text)
{
    // AUTO is the only sample-rate text that means automatic; any other text passes unchanged, so
    // "44100" stays "44100".
    return text == "AUTO" ? std::string() : std::string(text);
}

// The compared form of a list entry; nullopt for a text that is no value of that list.
std::optional<std::string> entryValue(OptionKind kind, std::string_view text)
{
    switch (kind) {
    case OptionKind::Resolution:
        if (const auto size = FrameSizeOf(text))
            return size->text();
        return std::nullopt;
    // A quality level is tried before a bit rate, so an entry naming a level compares as "q" plus
    // its level.
    case OptionKind::VideoBitrate:
        if (const auto level = VideoQualityLevelOf(text))
            return qualityForm(*level);
        if (const auto rate = VideoBitrateOf(text))
            return bitrateForm(*rate);
        return std::nullopt;
    // An empty FrameRateOf text means keep the source; an unparsable one makes the entry unknown.
    case OptionKind::FrameRate: return frameRateForm(FrameRateOf(text));
    case OptionKind::AudioBitrate:
        if (const auto rate = AudioBitrateOf(text))
            return bitrateForm(*rate);
        return std::nullopt;
    case OptionKind::SampleRate: {
        const std::string rate = SampleRateOf(text, "");
        // A sample rate must be empty or whole digits; anything else makes the entry unknown.
        if (!rate.empty() && !wholeNumber(rate))
            return std::nullopt;
        return rate;
    }
    case OptionKind::Aspect: return AspectOf(text);
    }
    return std::nullopt;
}

std::optional<media::DiscTarget> discTargetOf(int presetCode)
{
    // nullopt for a preset that is not a disc preset. Only an NTSC norm text gives the NTSC
    // target; every other norm text, including an automatic one, falls back to PAL.
    const DiscTarget* disc = findDiscTarget(presetCode);
    if (!disc)
        return std::nullopt;
    const media::TvNorm norm = NormTypeOf(disc->normType) == media::TOptionNormType::ntNTSC ? media::TvNorm::Ntsc
                                                                                            : media::TvNorm::Pal;
    return media::discTarget(TargetTypeOf(disc->targetType), norm);
}

// The compared form of what the preset itself converts with. A disc preset that leaves a value
// open gets its target's.
std::string presetValue(const PresetParameters& p, OptionKind kind)
{
    // Looked up once for all kinds; each case uses the target only where the preset itself leaves
    // that value open.
    const std::optional<media::DiscTarget> disc = discTargetOf(p.code);
    switch (kind) {
    case OptionKind::Resolution:
        // Written as width*height, the same form FrameSizeOf entries compare in.
        if (p.frameSize.empty() && disc)
            return std::to_string(disc->width) + "*" + std::to_string(disc->height);
        return std::string(p.frameSize);
    case OptionKind::VideoBitrate:
        // A quality default outranks any bit rate the preset carries, matching presetOptions,
        // which sets VideoQuality from it.
        if (const QualityDefault* quality = findQualityDefault(p.code))
            return qualityForm(quality->level);
        if (p.videoBitrate < 0 && disc)
            return std::to_string(disc->videoBitrate);
        return bitrateForm(p.videoBitrate);
    case OptionKind::FrameRate:
        if (p.frameRate.empty() && disc) {
            char formatted[32];
            // The target's rational rate goes through av_q2d and two decimals, the same form
            // frameRateForm gives entries.
            std::snprintf(formatted, sizeof formatted, "%.2f", av_q2d(disc->frameRate));
            return formatted;
        }
        // A preset frame rate that fails to parse is kept as written, so it matches no entry and
        // ShownList appends it.
        return frameRateForm(p.frameRate).value_or(std::string(p.frameRate));
    case OptionKind::AudioBitrate:
        if (p.audioBitrate < 0 && disc)
            return std::to_string(disc->audioBitrate);
        return bitrateForm(p.audioBitrate);
    case OptionKind::SampleRate:
        // A disc preset with an AUTO or empty sample rate compares as its target's rate.
        if (sampleRateForm(p.audioSampleRate).empty() && disc)
            return std::to_string(disc->audioSampleRate);
        return sampleRateForm(p.audioSampleRate);
    case OptionKind::Aspect: return std::string(p.aspect);
    }
    return {};
}

std::string kbpsText(const std::string& bitsPerSecond)
{
    // A text that is not a whole number reads as 0 and gives "0 kbps".
    const int bits = wholeNumber(bitsPerSecond).value_or(0);
    // Whole kilobits print as integers: "528000" gives "528 kbps", while "44100" goes through %g
    // and gives "44.1 kbps".
    if (bits % 1000 == 0)
        return std::to_string(bits / 1000) + " kbps";
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%g kbps", bits / 1000.0);
    return formatted;
}

// How a list writes a value it does not hold among its entries.
std::string shownText(OptionKind kind, const std::string& value, bool videoDisabled)
{
    // An empty value is the keep or automatic form, which each list words with its own constant.
    const bool keep = value.empty();
    switch (kind) {
    case OptionKind::Resolution: return keep ? std::string(kKeepResolution) : value;
    case OptionKind::VideoBitrate:
        // With video disabled, an open video bit rate is worded as no video rather than as an
        // automatic rate.
        if (keep)
            return std::string(videoDisabled ? kNoVideo : kAutoVideoBitrate);
        return kbpsText(value);
    case OptionKind::FrameRate: return keep ? std::string(kKeepFrameRate) : value;
    case OptionKind::AudioBitrate: return keep ? std::string(kAutoAudioBitrate) : kbpsText(value);
    case OptionKind::SampleRate: return keep ? std::string(kAutoSampleRate) : value;
    case OptionKind::Aspect:
        if (keep)
            return std::string(kKeepAspect);
        // Every aspect value has its wording in some aspect list.
        for (const ValueList& list : valueLists(OptionKind::Aspect)) {
            for (const std::string_view entry : list.entries) {
                if (AspectOf(entry) == value)
                    return std::string(entry);
            }
        }
        // An aspect no list words is shown in its compared form.
        return value;
    }
    return value;
}

void setVideoCodec(std::string_view codec, media::TOutputOptions& options)
{
    // An empty codec leaves the record's codec and preset untouched.
    if (codec.empty())
        return;
    options.VideoCodec = codec;
    // "libx264" runs with libx264's default preset; other encoders take no preset.
    options.VideoPreset = codec == "libx264" ? "libx264-default" : "";
}

// The encoder's own number for a constant-quality level; throws for an encoder that has none.
int qualityNumber(const std::string& encoder, int level)
{
    // Returns the encoder's entry for level, which must lie in [0, kQualityLevelCount). Because
    // callers pass o.VideoCodec, the codec must be set before a quality is applied.
    const EncoderQualityScale* scale = findQualityScale(encoder);
    if (!scale || level < 0 || level >= kQualityLevelCount)
        throw std::invalid_argument("\"" + encoder + "\" has no constant-quality setting");
    return scale->levels[static_cast<size_t>(level)];
}

// Like wholeNumber but throws, with what naming the field in the message.
int toInt(std::string_view text, const char* what)
{
    if (const auto value = wholeNumber(text))
        return *value;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid " + what);
}

// The players a category's presets are made for, by the category's code (a preset's code over
// 100).
media::TPlaybackDevice playbackDevice(int presetCode)
{
    using D = media::TPlaybackDevice;
    // Integer division gives the category code: preset 512 gives 5 and so pdAppleHandheld; any
    // category not listed gives pdAny.
    switch (presetCode / 100) {
    case 5: return D::pdAppleHandheld;
    case 6: return D::pdPsp;
    case 8: return D::pdAppleTv;
    case 13: return D::pdTablet;
    case 32: return D::pdPhone;
    case 34: return D::pdTv;
    default: return D::pdAny;
    }
}

// Builds the record from the preset's own parameters alone; user choices are applied afterwards by
// applyChoice, and fields not set here keep TOutputOptions' defaults.
media::TOutputOptions presetOptions(const PresetParameters& p)
{
    media::TOutputOptions o;
    o.FileExt = p.fileExt;
    o.Device = playbackDevice(p.code);
    // Set first, because the quality lookup below reads o.VideoCodec.
    setVideoCodec(p.videoCodec, o);
    // x264 streams must not be relabelled with another codec's tag.
    if (!p.videoTag.empty() && p.videoCodec != "libx264")
        o.VideoTag = p.videoTag;
    // An empty frame size means no picture for an audio-only preset and keep-the-source otherwise;
    // a size that does not parse throws.
    if (p.frameSize.empty())
        o.FrameSize = p.disableVideo ? media::TFrameSize::noVideo() : media::TFrameSize::keep();
    else if (const auto size = media::TFrameSize::parse(p.frameSize))
        o.FrameSize = *size;
    else
        throw std::invalid_argument("'" + std::string(p.frameSize) + "' is not a valid picture size");
    o.FrameRate = p.frameRate;
    o.FrameAspectRatio = p.aspect;
    // Only -1000 leaves VideoBitrate at its default; every other value, -1 included, is copied.
    if (p.videoBitrate != -1000)
        o.VideoBitrate = p.videoBitrate;
    if (const QualityDefault* quality = findQualityDefault(p.code))
        o.VideoQuality = qualityNumber(o.VideoCodec, quality->level);
    if (!p.audioCodec.empty() && p.audioCodec != "AUTO")
        o.AudioCodec = p.audioCodec;
    if (!p.audioChannels.empty())
        o.AudioChannels = toInt(p.audioChannels, "channel count");
    // Checked through sampleRateForm first, because toInt would throw on an empty or AUTO text.
    if (!sampleRateForm(p.audioSampleRate).empty())
        o.AudioSampleRate = toInt(p.audioSampleRate, "sample rate");
    // -1000 and -2000 leave AudioBitrate at its default.
    if (p.audioBitrate != -1000 && p.audioBitrate != -2000)
        o.AudioBitrate = p.audioBitrate;
    o.DisableVideo = p.disableVideo;
    o.AudioVolume = 256;
    // Only disc presets set a target and norm; the others keep the defaults.
    if (const DiscTarget* disc = findDiscTarget(p.code)) {
        o.TargetType = TargetTypeOf(disc->targetType);
        o.NormType = NormTypeOf(disc->normType);
    }
    return o;
}

void applyChoice(OptionKind kind, const std::string& text, media::TOutputOptions& o)
{
    // Validated first, so the dereferences below of FrameSizeOf, VideoBitrateOf, AudioBitrateOf
    // and AspectOf only see texts entryValue accepted.
    if (!entryValue(kind, text))
        throw std::invalid_argument("'" + text + "' is not an entry of this list");
    // A default-constructed record supplies each field's unset value, so an automatic entry
    // restores exactly what a fresh record holds.
    const media::TOutputOptions unset;
    switch (kind) {
    case OptionKind::Resolution: o.FrameSize = *FrameSizeOf(text); break;
    case OptionKind::VideoBitrate: {
        // A quality and a bit rate exclude each other: the last choice decides.
        if (const auto level = VideoQualityLevelOf(text)) {
            o.VideoQuality = qualityNumber(o.VideoCodec, *level);
            o.VideoBitrate = unset.VideoBitrate;
            break;
        }
        const int rate = *VideoBitrateOf(text);
        // A negative rate, from an automatic entry, resets the bit rate instead of storing the
        // negative number.
        o.VideoBitrate = rate < 0 ? unset.VideoBitrate : rate;
        o.VideoQuality = unset.VideoQuality;
        break;
    }
    case OptionKind::FrameRate: o.FrameRate = FrameRateOf(text); break;
    case OptionKind::AudioBitrate: {
        const int rate = *AudioBitrateOf(text);
        o.AudioBitrate = rate < 0 ? unset.AudioBitrate : rate;
        break;
    }
    case OptionKind::SampleRate: {
        const std::string rate = SampleRateOf(text, "");
        o.AudioSampleRate = rate.empty() ? unset.AudioSampleRate : toInt(rate, "sample rate");
        break;
    }
    case OptionKind::Aspect: o.FrameAspectRatio = *AspectOf(text); break;
    }
}

const ValueList* catalogueList(int presetCode, OptionKind kind, int* defaultIndex = nullptr)
{
    // nullptr for a preset with no assignment. The default index is written before findValueList
    // runs, so it may be set even when no list is found.
    const OptionAssignment* assignment = findAssignment(presetCode);
    if (!assignment)
        return nullptr;
    const ListChoice choice = assignment->lists[static_cast<size_t>(kind)];
    if (defaultIndex)
        *defaultIndex = choice.defaultIndex;
    return findValueList(kind, choice.list);
}

} // namespace

media::TOptionTargetType TargetTypeOf(std::string_view text)
{
    // Exact, case-sensitive matches; any other text, including empty, gives ttIgnore.
    if (text == "vcd")
        return media::TOptionTargetType::ttVCD;
    if (text == "svcd")
        return media::TOptionTargetType::ttSVCD;
    if (text == "dvd")
        return media::TOptionTargetType::ttDVD;
    return media::TOptionTargetType::ttIgnore;
}

media::TOptionNormType NormTypeOf(std::string_view text)
{
    // Exact, case-sensitive matches; any other text gives ntAuto.
    if (text == "PAL")
        return media::TOptionNormType::ntPAL;
    if (text == "NTSC")
        return media::TOptionNormType::ntNTSC;
    return media::TOptionNormType::ntAuto;
}

ShownOptionList ShownList(int presetCode, OptionKind kind)
{
    // For a preset without parameters the catalogue default stands, or -1 without a list.
    // Otherwise the default is the first entry whose compared form equals presetValue; when none
    // does, the preset's value is appended in the list's wording and becomes the last, default
    // entry.
    ShownOptionList shown;
    int catalogueDefault = -1;
    const ValueList* list = catalogueList(presetCode, kind, &catalogueDefault);
    if (list)
        shown.entries.assign(list->entries.begin(), list->entries.end());
    const PresetParameters* p = findParameters(presetCode);
    if (!p) {
        shown.defaultIndex = list ? catalogueDefault : -1;
        return shown;
    }
    const bool videoList = kind == OptionKind::Resolution || kind == OptionKind::VideoBitrate ||
                           kind == OptionKind::FrameRate || kind == OptionKind::Aspect;
    // The four picture lists are disabled for an audio-only preset; the two audio lists stay
    // enabled.
    shown.enabled = !(p->disableVideo && videoList);
    const std::string value = presetValue(*p, kind);
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        if (entryValue(kind, shown.entries[i]) == value) {
            shown.defaultIndex = static_cast<int>(i);
            return shown;
        }
    }
    shown.entries.push_back(shownText(kind, value, p->disableVideo));
    shown.defaultIndex = static_cast<int>(shown.entries.size()) - 1;
    return shown;
}

int ShownIndex(const ShownOptionList& list, const std::optional<std::string>& choice)
{
    // The default index is skipped while matching, so another entry with the same text is
    // preferred over it. A text that only the default entry holds falls through to the default
    // index.
    if (choice) {
        for (size_t i = 0; i < list.entries.size(); ++i) {
            if (list.entries[i] == *choice && static_cast<int>(i) != list.defaultIndex)
                return static_cast<int>(i);
        }
    }
    return list.defaultIndex;
}

std::optional<std::string> ChoiceAt(const ShownOptionList& list, int index)
{
    // Inverse of ShownIndex: the default entry and an index outside the list both give nullopt, so
    // selecting the default drops the user's choice.
    if (index < 0 || index >= static_cast<int>(list.entries.size()) || index == list.defaultIndex)
        return std::nullopt;
    return list.entries[static_cast<size_t>(index)];
}

std::optional<std::string> FindEntry(int presetCode, OptionKind kind, std::string_view text)
{
    // Matched against the full shown list, appended default included; the entry's own text is
    // returned, ready to use as a choice.
    const ShownOptionList shown = ShownList(presetCode, kind);
    const int index = MatchTypedEntry(kind, shown.entries, text);
    if (index < 0)
        return std::nullopt;
    return shown.entries[static_cast<size_t>(index)];
}

media::TOutputOptions ResolvePreset(const PresetChoice& choice)
{
    const PresetParameters* p = findParameters(choice.presetCode);
    if (!p)
        throw std::invalid_argument("there is no preset " + std::to_string(choice.presetCode));
    media::TOutputOptions o = presetOptions(*p);
    // Choices are applied in OptionKind order over a record whose codec presetOptions already set,
    // so a quality choice finds its encoder. An invalid choice throws and no record is returned.
    for (const OptionKind kind : kAllOptionKinds) {
        if (const auto& text = choice.choices[static_cast<size_t>(kind)])
            applyChoice(kind, *text, o);
    }
    return o;
}

std::string PresetOutputExtension(int presetCode)
{
    const PresetParameters* p = findParameters(presetCode);
    return p ? std::string(p->ext) : std::string();
}

} // namespace zemlo::catalogue
