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
    void reset() { *this = EventCounter(); }
    int operator[](OptionKind kind) const
    {
        const auto it = raised.find(kind);
        return it == raised.end() ? 0 : it->second;
    }

private:
    EventCounter() = default;
};

void touch(const fs::path& path)
{
    std::ofstream(path) << "x";
}

} // namespace

TEST(PresetController, StartsOnTheFirstPresetWithItsDefaults)
{
    CatalogueSession s;
    EXPECT_EQ(s.categoryList().count(), 21);
    EXPECT_EQ(s.categoryList().item(5).caption, "智能手机");
    EXPECT_EQ(s.categoryList().item(5).imageIndex, 31);
    EXPECT_EQ(s.categoryList().selectedIndex(), 0);
    ASSERT_EQ(s.presetList().count(), 5);
    EXPECT_EQ(s.presetList().selectedIndex(), 0);
    EXPECT_EQ(s.presetList().item(3).imageIndex, 10);
    EXPECT_EQ(s.presetList().item(0).title, "MP4机播放的MP4视频格式(*.mp4)");
    EXPECT_EQ(s.controller().All_Trant_Number(), 1100);
    EXPECT_EQ(s.optionList(OptionKind::Resolution).currentText(), "320*240");
    EXPECT_EQ(s.optionList(OptionKind::VideoBitrate).currentText(), "816 kbps");
    EXPECT_EQ(s.optionList(OptionKind::FrameRate).currentText(), "25.00");
    EXPECT_EQ(s.optionList(OptionKind::AudioBitrate).currentText(), "128 kbps");
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).currentText(), "44100");
    EXPECT_EQ(s.optionList(OptionKind::Aspect).currentText(), "保持原视频模式");
    EXPECT_EQ(s.controller().OptionIndexString(), "040310000904");
}

TEST(PresetController, CategoryChangeReselectsPresetZeroAndSamePresetStillRaises)
{
    CatalogueSession s;
    EventCounter events(s);
    s.categoryList().setSelectedIndex(20); // WAV音频
    EXPECT_EQ(events.presetChanges, 1);
    EXPECT_EQ(s.presetList().selectedIndex(), 0);
    EXPECT_EQ(s.presetList().count(), 4);
    EXPECT_EQ(s.controller().All_Trant_Number(), 3100);
    EXPECT_EQ(s.controller().RowPresetKey(), 2100);

    // Re-choosing the selected preset re-targets the selected row again.
    s.row().selected = true;
    s.row().columns[3] = "movie.avi";
    s.presetList().setSelectedIndex(0);
    EXPECT_EQ(events.presetChanges, 2);
    EXPECT_EQ(s.row().columns[3], "movie.wav");
    EXPECT_EQ(s.row().columns[9], "2100");
}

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
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).currentText(), "44100");

    ASSERT_TRUE(s.selectPreset(212));
    EXPECT_EQ(s.optionList(OptionKind::AudioBitrate).currentText(), "7.4 kbps");
    EXPECT_EQ(s.optionList(OptionKind::SampleRate).items(), std::vector<std::string>{"8000"});

    ASSERT_TRUE(s.selectPreset(1100));
    for (const OptionKind kind : kAllOptionKinds)
        EXPECT_TRUE(s.optionList(kind).isEnabled());
}

TEST(PresetController, ListsRaiseChangeOnlyWhenTheirDisplayedTextChanges)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(100));
    EventCounter events(s);
    ASSERT_TRUE(s.selectPreset(101));
    EXPECT_EQ(events[OptionKind::Resolution], 0);   // "保持原分辨率" both times
    EXPECT_EQ(events[OptionKind::VideoBitrate], 1); // "816 kbps" -> "768 kbps"
    EXPECT_EQ(events[OptionKind::FrameRate], 0);

    // 3208 lists "1920*1200" twice; moving between them changes the index but not the text.
    ASSERT_TRUE(s.selectPreset(3208));
    events.reset();
    OptionListModel& resolution = s.optionList(OptionKind::Resolution);
    resolution.setCurrentIndex(24);
    EXPECT_EQ(events[OptionKind::Resolution], 1);
    resolution.setCurrentIndex(25);
    EXPECT_EQ(events[OptionKind::Resolution], 1);
    EXPECT_EQ(resolution.currentIndex(), 25);
    resolution.setCurrentIndex(25);
    EXPECT_EQ(events[OptionKind::Resolution], 1);
    EXPECT_EQ(s.controller().OptionIndexString().substr(0, 2), "25");
}

TEST(PresetController, PresetChangeRetargetsTheSelectedRow)
{
    CatalogueSession s;
    s.row().selected = true;
    s.row().columns[3] = "movie.avi";
    s.row().columns[10] = "040310000904";

    ASSERT_TRUE(s.selectPreset(200));
    EXPECT_EQ(s.row().columns[3], "movie.mp3");
    EXPECT_EQ(s.row().columns[9], "400");
    EXPECT_EQ(s.row().columns[22], "True");
    EXPECT_EQ(s.row().columns[17], "-1"); // preset data overwrites the handler's "-1000"
    EXPECT_EQ(s.row().columns[11], "");

    ASSERT_TRUE(s.selectPreset(210));
    EXPECT_EQ(s.row().columns[3], "movie.flac");

    s.row().columns[3] = "movie";
    ASSERT_TRUE(s.selectPreset(3200));
    EXPECT_EQ(s.row().columns[3], "movie.mp4"); // from the title, not the preset's .avi
    EXPECT_EQ(s.row().columns[9], "600");
    EXPECT_EQ(s.row().columns[15], ".avi");

    // Right after a preset change the value columns hold the preset's data, not the list defaults.
    ASSERT_TRUE(s.selectPreset(1100));
    EXPECT_EQ(s.optionList(OptionKind::VideoBitrate).currentText(), "816 kbps");
    EXPECT_EQ(s.row().columns[17], "528000");
    EXPECT_EQ(s.row().columns[16], "320*240");
    EXPECT_EQ(s.row().columns[22], "False");
    EXPECT_EQ(s.row().columns[9], "100");
    EXPECT_EQ(s.controller().settings().Video_VideoBitrate, 816000); // ReadOptionChoices followed
    EXPECT_GT(s.row().focusRequests, 0);
}

TEST(PresetController, WithoutSelectedRowPresetChangeTouchesOnlyTheLists)
{
    CatalogueSession s;
    s.row().columns[3] = "movie.avi";
    s.controller().settings().Video_FrameSize = "untouched";
    ASSERT_TRUE(s.selectPreset(200));
    EXPECT_EQ(s.row().columns[3], "movie.avi");
    EXPECT_EQ(s.row().columns[9], "");
    EXPECT_EQ(s.controller().settings().Video_FrameSize, "untouched");
    s.optionList(OptionKind::AudioBitrate).setCurrentIndex(0);
    EXPECT_EQ(s.row().columns[10], "");
    EXPECT_EQ(s.controller().settings().Video_AudioBitrate, -1);
}

TEST(PresetController, OptionChangeWritesOneValueColumnAndItsIndexPair)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(2700));
    s.row().selected = true;
    s.row().columns[10] = "191010000904";
    s.row().columns[16] = "old";

    OptionListModel& resolution = s.optionList(OptionKind::Resolution);
    resolution.setCurrentIndex(0);
    EXPECT_EQ(s.row().columns[16], "");
    EXPECT_EQ(s.row().columns[10], "001010000904");
    resolution.setCurrentIndex(resolution.indexOf("1280*720"));
    EXPECT_EQ(s.row().columns[16], "1280*720");
    EXPECT_EQ(s.row().columns[10], "191010000904");

    s.optionList(OptionKind::Aspect).setCurrentIndex(2);
    EXPECT_EQ(s.row().columns[21], "16:9");
    EXPECT_EQ(s.row().columns[10], "191010020904");
    s.optionList(OptionKind::SampleRate).setCurrentIndex(5);
    EXPECT_EQ(s.row().columns[20], "48000");
    EXPECT_EQ(s.row().columns[10].substr(10), "05");
    s.optionList(OptionKind::AudioBitrate).setCurrentIndex(0);
    EXPECT_EQ(s.row().columns[19], "16000");
    EXPECT_EQ(s.row().columns[10].substr(4, 2), "00");
    s.optionList(OptionKind::FrameRate).setCurrentIndex(0);
    EXPECT_EQ(s.row().columns[18], "");
    EXPECT_EQ(s.row().columns[10].substr(8, 2), "00");
    s.optionList(OptionKind::VideoBitrate).setCurrentIndex(1);
    EXPECT_EQ(s.row().columns[17], "288000");
    EXPECT_EQ(s.row().columns[10], "190100020005");
}

TEST(PresetController, ApplyPresetDataNamesAroundExistingFiles)
{
    zemlo::test::TempDir dir;
    const std::string folder = dir.path().string();
    CatalogueSession s;
    s.output().folder = folder;
    ASSERT_TRUE(s.selectPreset(1100));

    auto outputFor = [&](const std::string& source) { return s.prepareFile(source).FileName; };
    EXPECT_EQ(outputFor("/src/movie.avi"), folder + "/movie.mp4");
    touch(dir.path() / "movie.mp4");
    EXPECT_EQ(outputFor("/src/movie.avi"), folder + "/movie_1.mp4");
    touch(dir.path() / "movie_1.mp4");
    EXPECT_EQ(outputFor("/other/movie.mkv"), folder + "/movie_2.mp4");
    EXPECT_EQ(outputFor("/src/片 名"), folder + "/片 名.mp4");

    s.output().overwrite = true;
    EXPECT_EQ(outputFor("/src/movie.avi"), folder + "/movie.mp4");

    s.output().overwrite = false;
    s.output().folder = folder + "/";
    EXPECT_EQ(outputFor("/src/movie.avi"), folder + "/movie_2.mp4");

    // Names already given to other rows count as taken, even when overwriting files on disk.
    s.output().reserved = {folder + "/movie_2.mp4", folder + "/clip.mp4"};
    EXPECT_EQ(outputFor("/src/movie.avi"), folder + "/movie_3.mp4");
    s.output().overwrite = true;
    EXPECT_EQ(outputFor("/src/clip.avi"), folder + "/clip_1.mp4");
}

TEST(PresetController, ApplyPresetDataStoresPresetDataAndWritesTheSelectedRow)
{
    zemlo::test::TempDir dir;
    CatalogueSession s;
    s.output().folder = dir.path().string();
    s.row().selected = true;
    PresetController& c = s.controller();

    ASSERT_TRUE(s.selectPreset(3200));
    c.settings().Video_AddFileName = "/src/clip.mov";
    c.ApplyPresetData();
    EXPECT_EQ(c.settings().Video_OutPutFileName, dir.path().string() + "/clip.avi");

    ASSERT_TRUE(s.selectPreset(206));
    c.ApplyPresetData();
    EXPECT_EQ(c.settings().Video_OutPutFileName, dir.path().string() + "/clip.ra");
    EXPECT_EQ(c.settings().Video_FileExt, ".rm");
    EXPECT_EQ(s.row().columns[15], ".rm");

    ASSERT_TRUE(s.selectPreset(2504));
    c.ApplyPresetData();
    EXPECT_EQ(c.All_Trant_Number(), 2504);
    EXPECT_EQ(c.settings().Video_TargetType, "dvd");
    EXPECT_EQ(c.settings().Video_NormType, "PAL");
    EXPECT_EQ(c.settings().Video_VideoBitrate, -1000);
    EXPECT_EQ(c.settings().Video_AudioBitrate, -1000);
    EXPECT_EQ(c.settings().Video_FileExt, "");
    EXPECT_EQ(s.row().columns[17], "-1000");
    EXPECT_EQ(s.row().columns[11], "");
    EXPECT_EQ(s.row().columns[23], "dvd");
    EXPECT_EQ(s.row().columns[24], "PAL");

    ASSERT_TRUE(s.selectPreset(3000));
    c.ApplyPresetData();
    EXPECT_EQ(c.settings().Video_VideoCodec, "");
    EXPECT_EQ(c.settings().Video_FrameSize, "");
    EXPECT_EQ(c.settings().Video_VideoBitrate, -1);
    EXPECT_TRUE(c.settings().Video_DisableVideo);
    EXPECT_EQ(s.row().columns[22], "True");
    EXPECT_EQ(s.row().columns[23], "");
    EXPECT_EQ(s.row().columns[9], "2000"); // preset change wrote the row key
}

TEST(PresetController, ReadOptionChoicesOverridesSixFieldsFromTheLists)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(1100));
    s.optionList(OptionKind::SampleRate).setItems({"自动音频采样率"}, 0);
    s.optionList(OptionKind::AudioBitrate).setItems({"自动音频比特率"}, 0);
    s.optionList(OptionKind::Aspect).setItems({"not an aspect"}, 0);
    PresetController& c = s.controller();
    c.settings().Video_AddFileName = "a.avi";
    c.ApplyPresetData();
    c.settings().Video_FrameAspectRatio = "4:3";
    c.ReadOptionChoices();
    EXPECT_EQ(c.settings().Video_FrameSize, "320*240");
    EXPECT_EQ(c.settings().Video_FrameRate, "25.00");
    EXPECT_EQ(c.settings().Video_VideoBitrate, 816000);
    EXPECT_EQ(c.settings().Video_AudioSampleRate, "AUTO");
    EXPECT_EQ(c.settings().Video_AudioBitrate, -1000);
    EXPECT_EQ(c.settings().Video_FrameAspectRatio, "4:3"); // unknown text keeps the field

    const auto options = BuildOutputOptions(c.settings());
    EXPECT_EQ(options.AudioSampleRate, -1);
    EXPECT_EQ(options.AudioBitrate, -1);
    EXPECT_EQ(options.VideoBitrate, 816000);
}

TEST(PresetController, SessionRejectsUnknownPresetCodes)
{
    CatalogueSession s;
    ASSERT_TRUE(s.selectPreset(2212));
    EXPECT_FALSE(s.selectPreset(115));
    EXPECT_FALSE(s.selectPreset(0));
    EXPECT_EQ(s.controller().All_Trant_Number(), 2212);
    EXPECT_EQ(s.controller().RowPresetKey(), 1712);
}
