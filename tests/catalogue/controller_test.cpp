/*
 * Tests a CatalogueSession, which holds the category list, the preset list and six option lists,
 * all driven by one controller. A change in a list's selection goes through its onChange callback
 * to the controller, which updates shown() and tells an IChoiceSink. Show() puts saved settings on
 * the lists without telling the sink. The tests check what each list shows for given preset codes,
 * when lists raise change events, and how the user-preset category behaves.
 */
#include "catalogue/catalogue_session.h"
#include "catalogue/rules.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace zemlo::catalogue;
namespace fs = std::filesystem;

namespace {

// Counts the change events of the six lists while still passing them to the controller.
struct EventCounter {
    std::map<OptionKind, int> raised;
    int presetChanges = 0;

    // Each onChange is copied and then replaced by a wrapper that counts and then calls the copy,
    // so the controller still reacts. The wrappers hold this, so the counter must stay where it
    // was built.
    explicit EventCounter(CatalogueSession& s)
    {
        for (const OptionKind kind : kAllOptionKinds) {
            auto forward = s.optionList(kind).onChange;
            s.optionList(kind).onChange = [this, kind, forward] {
                ++raised[kind];
                forward();
            };
        }
        auto forward = s.presetList().onChange;
        s.presetList().onChange = [this, forward] {
            ++presetChanges;
            forward();
        };
    }
    // Assigning a fresh counter clears the counts but keeps the object's address, so the wrappers
    // installed on the session keep counting into it.
    void reset() { *this = EventCounter(); }
    // Uses find rather than map::operator[], so a kind that never raised returns 0 without being
    // added to the map.
    int operator[](OptionKind kind) const
    {
        const auto it = raised.find(kind);
        return it == raised.end() ? 0 : it->second;
    }

private:
    // Private, so a counter is only built bare here, for reset.
    EventCounter() = default;
};

} // namespace

TEST(PresetController, StartsOnTheFirstPresetWithItsDefaults)
{
    CatalogueSession s;
    // 22 built-in categories and the user category.
    EXPECT_EQ(s.categoryList().count(), 23); // and 我的预设
    EXPECT_EQ(s.categoryList().item(5).caption, "智能手机");
    EXPECT_EQ(s.categoryList().item(5).imageIndex, 31);
    EXPECT_EQ(s.categoryList().selectedIndex(), 0);
    ASSERT_EQ(s.presetList().count(), 5);
    EXPECT_EQ(s.presetList().selectedIndex(), 0);
    EXPECT_EQ(s.presetList().item(3).imageIndex, 10);
    EXPECT_EQ(s.presetList().item(0).title, "MP4机播放的MP4视频格式(*.mp4)");
    // Reads the code of the selected preset.
    EXPECT_EQ(s.controller().All_Trant_Number(), 1100);
    EXPECT_EQ(s.optionList(OptionKind::Resolution).currentText(), "320*240");
    // The preset's own 528 kbps, added to a list that lacks it.
    EXPECT_EQ(s.optionList(OptionKind::VideoBitrate).currentText(), "528 kbps");
    EXPECT_EQ(s.optionList(OptionKind::FrameRate).currentText(), "25.00");
    EXPECT_EQ(s.optionList(OptionKind::AudioBitrate).currentText(), "128 kbps");
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).currentText(), "44100");
    EXPECT_EQ(s.optionList(OptionKind::Aspect).currentText(), "保持原视频模式");
    EXPECT_EQ(OptionIndexString(s.controller().shown()), "040210000904");
}

// Selecting a category selects preset 0 of that category and raises one preset change. Selecting
// the same preset index again raises another change.
TEST(PresetController, CategoryChangeReselectsPresetZeroAndSamePresetStillRaises)
{
    CatalogueSession s;
    EventCounter events(s);
    s.categoryList().setSelectedIndex(20); // WAV音频
    EXPECT_EQ(events.presetChanges, 1);
    EXPECT_EQ(s.presetList().selectedIndex(), 0);
    EXPECT_EQ(s.presetList().count(), 4);
    EXPECT_EQ(s.controller().All_Trant_Number(), 3100);
    // Matches the "code":3100,"row_key":2100 pair in the catalogue's JSON output.
    EXPECT_EQ(RowPresetKeyOf(3100), 2100);

    s.presetList().setSelectedIndex(0);
    EXPECT_EQ(events.presetChanges, 2);
}

// An audio-only preset leaves the four video lists disabled, each holding a single placeholder
// entry, while the two audio lists stay enabled with the preset's values.
TEST(PresetController, AudioOnlyPresetDisablesTheFourVideoLists)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(200));
    for (const OptionKind kind : {OptionKind::Resolution, OptionKind::VideoBitrate, OptionKind::FrameRate,
                                  OptionKind::Aspect}) {
        EXPECT_FALSE(s.optionList(kind).isEnabled());
        EXPECT_EQ(s.optionList(kind).items().size(), 1u);
    }
    EXPECT_EQ(s.optionList(OptionKind::Resolution).currentText(), "该格式无视频");
    EXPECT_EQ(s.optionList(OptionKind::VideoBitrate).currentText(), "无视频");
    EXPECT_TRUE(s.optionList(OptionKind::AudioBitrate).isEnabled());
    EXPECT_TRUE(s.optionList(OptionKind::SampleRate).isEnabled());
    EXPECT_EQ(s.optionList(OptionKind::AudioBitrate).currentText(), "128 kbps");
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).currentText(), "48000"); // the preset's own rate

    ASSERT_TRUE(s.selectPreset(212));
    EXPECT_EQ(s.optionList(OptionKind::AudioBitrate).currentText(), "7.4 kbps");
    // A preset can narrow a list down to a single entry.
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).items(), std::vector<std::string>{"8000"});

    // Choosing a video preset again enables all six lists.
    ASSERT_TRUE(s.selectPreset(1100));
    for (const OptionKind kind : kAllOptionKinds)
        EXPECT_TRUE(s.optionList(kind).isEnabled());
}

// Counting starts after preset 100 is shown. A list raises a change only when its shown text
// differs from before, not when the preset or index changes.
TEST(PresetController, ListsRaiseChangeOnlyWhenTheirDisplayedTextChanges)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(100));
    EventCounter events(s);
    ASSERT_TRUE(s.selectPreset(101));
    EXPECT_EQ(events[OptionKind::Resolution], 0); // "保持原分辨率" both times
    EXPECT_EQ(events[OptionKind::FrameRate], 0);
    ASSERT_TRUE(s.selectPreset(1100));
    EXPECT_EQ(events[OptionKind::Resolution], 1); // -> "320*240"
    EXPECT_EQ(events[OptionKind::VideoBitrate], 1); // "816 kbps" -> "528 kbps"

    // 3208 lists "1920*1200" twice; moving between them changes the index but not the text.
    ASSERT_TRUE(s.selectPreset(3208));
    events.reset();
    OptionListModel& resolution = s.optionList(OptionKind::Resolution);
    // Index 24 shows new text and raises a change. Index 25 shows the same text, so the index
    // moves without raising, and selecting 25 again raises nothing either.
    resolution.setCurrentIndex(24);
    EXPECT_EQ(events[OptionKind::Resolution], 1);
    resolution.setCurrentIndex(25);
    EXPECT_EQ(events[OptionKind::Resolution], 1);
    EXPECT_EQ(resolution.currentIndex(), 25);
    resolution.setCurrentIndex(25);
    EXPECT_EQ(events[OptionKind::Resolution], 1);
    // choices is indexed by OptionKind, so slot 0 holds the Resolution choice.
    EXPECT_EQ(s.controller().shown().choices[0], std::optional<std::string>("1920*1200"));
}

// Records, in call order, the preset codes and option choices the controller reports.
struct RecordingSink : IChoiceSink {
    std::vector<int> presets;
    std::vector<std::pair<OptionKind, std::optional<std::string>>> options;
    void presetChosen(int code) override { presets.push_back(code); }
    void optionChosen(OptionKind kind, const std::optional<std::string>& choice) override
    {
        options.emplace_back(kind, choice);
    }
};

// A user's choice in a list reaches the sink as text. Going back to the preset's own value reaches
// it as nullopt and leaves shown() with no choices.
TEST(PresetController, UserChoicesReachTheSinkAsChoicesAndTheShownValue)
{
    CatalogueSession s;
    RecordingSink sink;
    s.controller().setSink(&sink);
    ASSERT_TRUE(s.selectPreset(2504));
    EXPECT_EQ(sink.presets.back(), 2504);

    OptionListModel& resolution = s.optionList(OptionKind::Resolution);
    // indexOf gives a negative value when the text is absent, hence the check before pal is used.
    const int pal = resolution.indexOf("720*576");
    ASSERT_GE(pal, 0);
    EXPECT_EQ(resolution.currentIndex(), pal);
    sink.options.clear();
    resolution.setCurrentIndex(resolution.indexOf("352*288"));
    resolution.setCurrentIndex(pal); // back on the preset's own value: no choice left
    ASSERT_EQ(sink.options.size(), 2u);
    EXPECT_EQ(sink.options[0].second, std::optional<std::string>("352*288"));
    EXPECT_EQ(sink.options[1].second, std::nullopt);
    EXPECT_EQ(s.controller().shown(), (PresetChoice{2504, {}}));
}

// Show() sets the preset and its saved choices on the lists and returns true, with no calls to the
// sink. Lists without a saved choice keep the preset's own value.
TEST(PresetController, ShowPutsARowsSettingsOnTheListsWithoutTellingTheSink)
{
    CatalogueSession s;
    RecordingSink sink;
    s.controller().setSink(&sink);
    PresetChoice row{2700, {}};
    row.choices[static_cast<size_t>(OptionKind::FrameRate)] = "29.97";
    row.choices[static_cast<size_t>(OptionKind::SampleRate)] = "44100";
    sink.presets.clear();
    ASSERT_TRUE(s.controller().Show(row));
    EXPECT_TRUE(sink.presets.empty());
    EXPECT_TRUE(sink.options.empty());
    EXPECT_EQ(s.controller().shown(), row);
    EXPECT_EQ(s.optionList(OptionKind::FrameRate).currentText(), "29.97");
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).currentText(), "44100");
    EXPECT_EQ(s.optionList(OptionKind::VideoBitrate).currentText(), "1600 kbps"); // the preset's own

    // Showing another row leaves no trace of the first.
    ASSERT_TRUE(s.controller().Show(PresetChoice{2700, {}}));
    EXPECT_EQ(s.optionList(OptionKind::FrameRate).currentText(), "25.00");
    // Code 115 is not a known preset, so Show() returns false and the shown preset stays 2700.
    EXPECT_FALSE(s.controller().Show(PresetChoice{115, {}}));
    EXPECT_EQ(s.controller().All_Trant_Number(), 2700);
}

// Unknown codes, including 0, make selectPreset return false and leave the current preset as it
// was.
TEST(PresetController, SessionRejectsUnknownPresetCodes)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(2212));
    EXPECT_FALSE(s.selectPreset(115));
    EXPECT_FALSE(s.selectPreset(0));
    EXPECT_EQ(s.controller().All_Trant_Number(), 2212);
    EXPECT_EQ(RowPresetKeyOf(2212), 1712);
}

// In the user category each row is a saved PresetChoice. Selecting one shows its base preset with
// its choices and reports the index and the whole choice in one userPresetChosen call, with no
// presetChosen call.
TEST(PresetController, AUserPresetShowsItsBaseWithItsChoicesAndReachesTheSinkWhole)
{
    CatalogueSession s;
    // Extends RecordingSink with userPresetChosen, so the calls of both kinds can be checked in
    // one sink.
    struct : RecordingSink {
        std::vector<std::pair<int, PresetChoice>> users;
        void userPresetChosen(int index, const PresetChoice& settings) override { users.emplace_back(index, settings); }
    } sink;
    s.controller().setSink(&sink);
    PresetChoice phone{2504, {}};
    phone.choices[static_cast<size_t>(OptionKind::Resolution)] = "352*288";
    s.controller().setUserPresets({{"手机", "", phone}, {"音频", "", PresetChoice{200, {}}}});

    s.categoryList().setSelectedIndex(kUserPresetCategory);
    EXPECT_EQ(s.categoryList().item(kUserPresetCategory).caption, "我的预设");
    ASSERT_EQ(s.presetList().count(), 2);
    EXPECT_EQ(s.presetList().item(0).title, "手机");
    EXPECT_EQ(s.controller().CurrentPresetCode(), 2504);
    EXPECT_EQ(s.optionList(OptionKind::Resolution).currentText(), "352*288");
    EXPECT_EQ(s.controller().shown(), phone);
    ASSERT_EQ(sink.users.size(), 1u);
    EXPECT_EQ(sink.users.back(), std::make_pair(0, phone));
    EXPECT_TRUE(sink.presets.empty()); // the preset and its choices in one call

    s.presetList().setSelectedIndex(1);
    EXPECT_EQ(sink.users.back(), std::make_pair(1, PresetChoice{200, {}}));
    EXPECT_FALSE(s.optionList(OptionKind::Resolution).isEnabled());

    // The user's presets change while shown: the list follows, the sink hears nothing.
    s.controller().setUserPresets({{"音频", "", PresetChoice{200, {}}}});
    EXPECT_EQ(s.presetList().count(), 1);
    EXPECT_EQ(sink.users.size(), 2u);
    // None left: nothing to convert with, not some other preset.
    s.controller().setUserPresets({});
    // With no user presets, reselecting the category leaves code -1 and sends nothing to
    // presetChosen.
    const size_t presetsTold = sink.presets.size();
    s.categoryList().setSelectedIndex(kUserPresetCategory);
    EXPECT_EQ(s.controller().CurrentPresetCode(), -1);
    EXPECT_EQ(sink.presets.size(), presetsTold);
}
