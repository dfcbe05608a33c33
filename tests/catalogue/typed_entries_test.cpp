/*
 * Checks how text a user types for an option is matched to an entry of the list a preset shows for
 * that kind. FindEntry takes a preset code, an OptionKind and the typed text. It returns the text
 * of the chosen entry, or nullopt when nothing in that preset's list matches or the preset is
 * unknown. The last test walks every list of every preset through ShownList, PlainEntryText and
 * MatchTypedEntry. It requires that each entry's ASCII plain form leads back to that same entry.
 */
#include "catalogue/preset_choices.h"
#include "catalogue/typed_entries.h"

#include <gtest/gtest.h>

using namespace zemlo::catalogue;

namespace {

// A thin wrapper so that the case tables read as preset, kind and typed text.
std::optional<std::string> entryFor(int preset, OptionKind kind, const char* typed)
{
    return FindEntry(preset, kind, typed);
}

} // namespace

// Every kind of list, the entry's own text and the forms people type.
TEST(TypedEntries, PlainFormsFindTheirEntry)
{
    // Accepted forms include keywords in any case (keep, KEEP, auto), and x, X or * between width
    // and height. They include unit suffixes and scales: 1.2M gives the 1200 kbps entry and 44.1k
    // gives 44100. A rational rate, 30000/1001, gives 29.97, and 23.976 matches the 23.97 entry.
    // In aspects, / stands for :. The word "none" chooses the no-video entries, but only for
    // preset 200.
    const struct {
        int preset;
        OptionKind kind;
        const char* typed;
        const char* entry;
    } cases[] = {
        {1100, OptionKind::Resolution, "保持原分辨率", "保持原分辨率"},
        {1100, OptionKind::Resolution, "keep", "保持原分辨率"},
        {1100, OptionKind::Resolution, "KEEP", "保持原分辨率"},
        {1100, OptionKind::Resolution, "auto", "保持原分辨率"},
        {2701, OptionKind::Resolution, "1280x720", "1280*720"},
        {2701, OptionKind::Resolution, "1280*720", "1280*720"},
        {2701, OptionKind::Resolution, "1280X720", "1280*720"},
        {2701, OptionKind::Resolution, "1280\xC3\x97" "720", "1280*720"},
        {200, OptionKind::Resolution, "none", "该格式无视频"},
        {1100, OptionKind::VideoBitrate, "816", "816 kbps"},
        {1100, OptionKind::VideoBitrate, "816k", "816 kbps"},
        {1100, OptionKind::VideoBitrate, "816 kbps", "816 kbps"},
        {1100, OptionKind::VideoBitrate, "816kb/s", "816 kbps"},
        {1100, OptionKind::VideoBitrate, "1.2M", "1200 kbps"},
        {200, OptionKind::VideoBitrate, "none", "无视频"},
        {1100, OptionKind::FrameRate, "25", "25.00"},
        {1100, OptionKind::FrameRate, "25.00", "25.00"},
        {1100, OptionKind::FrameRate, "25fps", "25.00"},
        {1100, OptionKind::FrameRate, "29.97", "29.97"},
        {1100, OptionKind::FrameRate, "30000/1001", "29.97"},
        {1100, OptionKind::FrameRate, "23.976", "23.97"},
        {1100, OptionKind::FrameRate, "keep", "保持原帧速率"},
        {1100, OptionKind::AudioBitrate, "128k", "128 kbps"},
        {1100, OptionKind::AudioBitrate, "128", "128 kbps"},
        {1100, OptionKind::AudioBitrate, "128 kbps", "128 kbps"},
        {212, OptionKind::AudioBitrate, "4.75k", "4.75 kbps"},
        {212, OptionKind::AudioBitrate, "12.2", "12.2 kbps"},
        {1100, OptionKind::SampleRate, "44100", "44100"},
        {1100, OptionKind::SampleRate, "44.1k", "44100"},
        {1100, OptionKind::SampleRate, "44.1 kHz", "44100"},
        {1100, OptionKind::SampleRate, "48000Hz", "48000"},
        {1100, OptionKind::SampleRate, "22.05", "22050"},
        {1100, OptionKind::Aspect, "16:9", "宽屏视频16:9模式"},
        {1100, OptionKind::Aspect, "4:3", "普通视频4:3模式"},
        {1100, OptionKind::Aspect, "16/9", "宽屏视频16:9模式"},
        {1100, OptionKind::Aspect, "47:20", "宽屏视频47:20模式"},
        {1100, OptionKind::Aspect, "keep", "保持原视频模式"},
        {1100, OptionKind::Aspect, "宽屏视频16:9模式", "宽屏视频16:9模式"},
    };
    // SCOPED_TRACE adds the preset and the typed text to any failure raised inside this loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.preset) + " " + c.typed);
        // The result is compared as an optional, so a nullopt fails as a mismatch instead of being
        // dereferenced.
        EXPECT_EQ(entryFor(c.preset, c.kind, c.typed), std::optional<std::string>(c.entry));
    }
}

TEST(TypedEntries, TextsNoEntryStandsForAreRefused)
{
    // Refused inputs include sizes and rates missing from the list, and half-written sizes. Also
    // refused are negative numbers, unknown units (kbit/h, MHz), 0/0, nan and 1e400, which is
    // beyond double's range. 32:18 is refused even though it reduces to 16:9. So are "none" for a
    // preset with video, "keep" for audio-only preset 200 and the unknown preset 9999. Since 25.02
    // is refused while 23.976 matches 23.97, the accepted difference for frame rates is below
    // 0.02.
    const struct {
        int preset;
        OptionKind kind;
        const char* typed;
    } cases[] = {
        {1100, OptionKind::Resolution, "1921x1080"}, {1100, OptionKind::Resolution, "1280x"},
        {1100, OptionKind::Resolution, "x720"},      {1100, OptionKind::Resolution, "none"},
        {1100, OptionKind::Resolution, ""},          {1100, OptionKind::VideoBitrate, "817k"},
        {1100, OptionKind::VideoBitrate, "-816"},    {1100, OptionKind::VideoBitrate, "816 kbit/h"},
        {1100, OptionKind::FrameRate, "26"},         {1100, OptionKind::FrameRate, "25.02"},
        {1100, OptionKind::FrameRate, "0/0"},        {1100, OptionKind::FrameRate, "nan"},
        {1100, OptionKind::AudioBitrate, "129k"},    {1100, OptionKind::AudioBitrate, "1e400"},
        {1100, OptionKind::SampleRate, "44101"},     {1100, OptionKind::SampleRate, "44.1 MHz"},
        {1100, OptionKind::Aspect, "16:10"},         {1100, OptionKind::Aspect, "32:18"},
        {200, OptionKind::Resolution, "keep"},       {9999, OptionKind::Resolution, "keep"},
    };
    for (const auto& c : cases) {
        // The quotes make an empty typed text visible in a failure message.
        SCOPED_TRACE(std::to_string(c.preset) + " '" + c.typed + "'");
        EXPECT_EQ(entryFor(c.preset, c.kind, c.typed), std::nullopt);
    }
}

// The plain form shown for an entry (zemlo-cli preset) always chooses that entry back, in every
// list of every preset.
TEST(TypedEntries, EveryEntrysPlainFormChoosesIt)
{
    int entriesSeen = 0;
    for (const PresetRecord& preset : presets()) {
        for (const OptionKind kind : kAllOptionKinds) {
            // ShownList gives the entries a preset offers for one kind, in the order the user sees
            // them.
            const ShownOptionList shown = ShownList(preset.code, kind);
            for (const std::string& entry : shown.entries) {
                const std::string plain = PlainEntryText(kind, entry);
                SCOPED_TRACE(std::to_string(preset.code) + " " + entry + " as " + plain);
                // MatchTypedEntry returns an index into the given entries, and anything below 0
                // counts as no match. The ASSERT stops the test before a bad index is used.
                const int index = MatchTypedEntry(kind, shown.entries, plain);
                ASSERT_GE(index, 0);
                // The texts are compared rather than the indexes, because a list may hold the same
                // text twice (Resolution list 10 at 24 and 25). Reaching either copy is enough.
                EXPECT_EQ(shown.entries[static_cast<size_t>(index)], entry);
                // Plain forms are ASCII, so anyone can type them.
                for (const char c : plain)
                    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
                ++entriesSeen;
            }
        }
    }
    // The bound of 1056 can only be passed by actually walking the lists, so an empty presets() or
    // ShownList cannot pass silently.
    EXPECT_GT(entriesSeen, 176 * 6);
}
