/*
 * Tests how a preset's option lists, the values it converts with and a user's choices fit
 * together. ShownList gives a preset's entries for each OptionKind, with a default index at the
 * preset's own value. ResolvePreset turns a PresetChoice, whose optional per-kind texts override
 * those defaults, into TOutputOptions. ChoiceAt and ShownIndex convert between list positions and
 * choices. The exhaustive test walks every preset and entry to keep these conversions consistent,
 * and FindEntry matches typed values to entries.
 */
#include "catalogue/preset_choices.h"
#include "catalogue/rules.h"

#include <gtest/gtest.h>

using namespace zemlo::catalogue;

namespace {

// Turns an OptionKind into its slot in PresetChoice::choices and into a number for failure
// messages.
constexpr size_t at(OptionKind kind)
{
    return static_cast<size_t>(kind);
}

std::string shownText(int preset, OptionKind kind)
{
    const ShownOptionList list = ShownList(preset, kind);
    return list.defaultIndex >= 0 ? list.entries[static_cast<size_t>(list.defaultIndex)] : "<none>";
}

} // namespace

// What the lists show for a preset is what the preset converts with, including values no entry of
// the catalogue list stands for and the values of a disc target.
TEST(PresetChoices, ListsShowThePresetsOwnValues)
{
    // Preset 1100's video bit-rate shows "528 kbps", which the next test resolves to 528000 bits
    // per second.
    const struct {
        int preset;
        OptionKind kind;
        const char* shown;
    } cases[] = {
        {1100, OptionKind::Resolution, "320*240"},
        {1100, OptionKind::VideoBitrate, "528 kbps"},
        {2700, OptionKind::VideoBitrate, "1600 kbps"},
        {2700, OptionKind::FrameRate, "25.00"},
        {2700, OptionKind::SampleRate, "48000"},
        {2504, OptionKind::Resolution, "720*576"}, // PAL DVD
        {2504, OptionKind::FrameRate, "25.00"},
        {2504, OptionKind::SampleRate, "48000"},
        {2504, OptionKind::VideoBitrate, "6000 kbps"},
        {2504, OptionKind::AudioBitrate, "448 kbps"},
        {2505, OptionKind::Resolution, "720*480"}, // NTSC DVD
        {2505, OptionKind::FrameRate, "29.97"},
        {200, OptionKind::VideoBitrate, "无视频"},
        {200, OptionKind::AudioBitrate, "128 kbps"},
        {212, OptionKind::AudioBitrate, "7.4 kbps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.preset, c.kind), c.shown) << c.preset << " list " << at(c.kind);
    // Preset 200 has no video, so its resolution list is disabled while its sample-rate list stays
    // usable.
    EXPECT_FALSE(ShownList(200, OptionKind::Resolution).enabled);
    EXPECT_TRUE(ShownList(200, OptionKind::SampleRate).enabled);
}

TEST(PresetChoices, ThePresetsOwnValuesConvertUnchangedAndAChoiceReplacesOnlyItsField)
{
    const zemlo::media::TOutputOptions dvd = ResolvePreset({2504, {}});
    EXPECT_EQ(dvd.TargetType, zemlo::media::TOptionTargetType::ttDVD);
    EXPECT_EQ(dvd.NormType, zemlo::media::TOptionNormType::ntPAL);
    EXPECT_EQ(dvd.FrameSize, zemlo::media::TFrameSize::keep()); // the target's own size, not a list's 704*480
    // The DVD target leaves the sample rate at -1 even though its list shows 48000.
    EXPECT_EQ(dvd.AudioSampleRate, -1);

    const zemlo::media::TOutputOptions mp4 = ResolvePreset({1100, {}});
    EXPECT_EQ(mp4.VideoBitrate, 528000);
    EXPECT_EQ(mp4.FrameSize, zemlo::media::TFrameSize::pixels(320, 240));
    EXPECT_EQ(mp4.VideoCodec, "mpeg4");

    PresetChoice chosen{1100, {}};
    chosen.choices[at(OptionKind::VideoBitrate)] = "816 kbps";
    // kKeepResolution chooses the keep-source-size entry, which resolves to TFrameSize::keep().
    chosen.choices[at(OptionKind::Resolution)] = std::string(kKeepResolution);
    const zemlo::media::TOutputOptions changed = ResolvePreset(chosen);
    EXPECT_EQ(changed.VideoBitrate, 816000);
    EXPECT_EQ(changed.FrameSize, zemlo::media::TFrameSize::keep());
    // Kinds that were not chosen must equal the all-defaults resolution, so a choice replaces only
    // its own field.
    EXPECT_EQ(changed.FrameRate, mp4.FrameRate);
    EXPECT_EQ(changed.AudioBitrate, mp4.AudioBitrate);

    // An unparsable choice throws instead of being ignored.
    chosen.choices[at(OptionKind::SampleRate)] = "not a rate";
    EXPECT_THROW(ResolvePreset(chosen), std::invalid_argument);
    // Code 115 is refused with the same exception, and FindEntry gives nullopt for it below.
    EXPECT_THROW(ResolvePreset({115, {}}), std::invalid_argument);
}

// Over every preset and every entry: each list has a default, every entry is a choice that
// resolves, the field it sets holds the entry's value, and index and choice convert both ways.
TEST(PresetChoices, EveryEntryOfEveryPresetIsAChoiceThatConverts)
{
    int presetsSeen = 0;
    for (const PresetRecord& preset : presets()) {
        ++presetsSeen;
        // own is the all-defaults resolution that each single choice is compared against.
        const zemlo::media::TOutputOptions own = ResolvePreset({preset.code, {}});
        for (const OptionKind kind : kAllOptionKinds) {
            const ShownOptionList list = ShownList(preset.code, kind);
            // Every list has a default, including disabled ones.
            ASSERT_GE(list.defaultIndex, 0) << preset.code << " list " << at(kind);
            for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
                const std::optional<std::string> choice = ChoiceAt(list, i);
                const std::string& text = list.entries[static_cast<size_t>(i)];
                // ChoiceAt gives nullopt at the default index, because choosing the default is the
                // same as choosing nothing; those entries are skipped.
                if (i == list.defaultIndex) {
                    EXPECT_EQ(choice, std::nullopt);
                    continue;
                }
                SCOPED_TRACE(std::to_string(preset.code) + " " + text);
                PresetChoice c{preset.code, {}};
                c.choices[at(kind)] = choice;
                zemlo::media::TOutputOptions o;
                ASSERT_NO_THROW(o = ResolvePreset(c)) << preset.code << " " << text;
                // Equal texts (a list holding one entry twice) share the first index.
                EXPECT_EQ(list.entries[static_cast<size_t>(ShownIndex(list, choice))], text);
                switch (kind) {
                // Each kind is checked with the parser the catalogue lists use, so the resolved
                // field must equal the parsed entry text.
                case OptionKind::Resolution: EXPECT_EQ(o.FrameSize, *FrameSizeOf(text)); break;
                case OptionKind::FrameRate: EXPECT_EQ(o.FrameRate, FrameRateOf(text)); break;
                case OptionKind::Aspect: EXPECT_EQ(o.FrameAspectRatio, *AspectOf(text)); break;
                case OptionKind::SampleRate:
                    // The auto sample-rate entry means -1; every other entry is a plain integer.
                    EXPECT_EQ(o.AudioSampleRate, text == kAutoSampleRate ? -1 : std::stoi(text)) << text;
                    break;
                case OptionKind::VideoBitrate: {
                    // A quality entry yields a level that indexes the scale of the preset's video
                    // codec, and the bit rate stays -1.
                    if (const auto level = VideoQualityLevelOf(text)) {
                        EXPECT_EQ(o.VideoQuality, findQualityScale(o.VideoCodec)->levels[*level]) << text;
                        EXPECT_EQ(o.VideoBitrate, -1) << text;
                        break;
                    }
                    const int rate = *VideoBitrateOf(text);
                    // Negative marker rates resolve to -1; the no-video entry parses to -1000 and
                    // lands here as -1.
                    EXPECT_EQ(o.VideoBitrate, rate < 0 ? -1 : rate) << text;
                    EXPECT_EQ(o.VideoQuality, -1) << text;
                    break;
                }
                case OptionKind::AudioBitrate: {
                    const int rate = *AudioBitrateOf(text);
                    EXPECT_EQ(o.AudioBitrate, rate < 0 ? -1 : rate) << text;
                    break;
                }
                }
                // Nothing but the chosen field moves.
                EXPECT_EQ(o.VideoCodec, own.VideoCodec);
                EXPECT_EQ(o.AudioCodec, own.AudioCodec);
                EXPECT_EQ(o.TargetType, own.TargetType);
            }
        }
    }
    // 182 is the 176 presets up to 3103 plus the six high-efficiency ones.
    EXPECT_EQ(presetsSeen, 182);
}

TEST(PresetChoices, TypedValuesFindTheirEntry)
{
    // A bare number finds its kbps entry, just as the full entry text does.
    EXPECT_EQ(FindEntry(1100, OptionKind::VideoBitrate, "816"), std::optional<std::string>("816 kbps"));
    EXPECT_EQ(FindEntry(1100, OptionKind::VideoBitrate, "816 kbps"), std::optional<std::string>("816 kbps"));
    // A size the list does not hold gives nullopt, as does any lookup on code 115.
    EXPECT_EQ(FindEntry(1100, OptionKind::Resolution, "999*999"), std::nullopt);
    EXPECT_EQ(FindEntry(115, OptionKind::Resolution, "320*240"), std::nullopt);
}
