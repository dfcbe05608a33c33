#include "catalogue/output_options.h"
#include "catalogue/preset_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zemlo::catalogue;
using zemlo::media::TOptionNormType;
using zemlo::media::TOptionTargetType;
using zemlo::media::TOutputOptions;

namespace {

std::vector<std::string> rowWith(std::initializer_list<std::pair<int, std::string>> values)
{
    std::vector<std::string> columns(column::Count);
    columns[column::AudioBitrate] = "-1";
    for (const auto& [n, text] : values)
        columns[static_cast<size_t>(n)] = text;
    return columns;
}

} // namespace

TEST(OutputOptionsFromSettings, CopiesSetFieldsAndSkipsMarkers)
{
    CurrentSettings s;
    s.Video_VideoCodec = "libx264";
    s.Video_AudioCodec = "AUTO";
    s.Video_AudioChannels = "2";
    s.Video_VideoTag = "XVID";
    s.Video_FrameSize = "640*480";
    s.Video_VideoBitrate = -1000;
    s.Video_FrameRate = "29.97";
    s.Video_AudioBitrate = -2000;
    s.Video_AudioSampleRate = "48000";
    s.Video_FrameAspectRatio = "16:9";
    s.Video_TargetType = "svcd";
    s.Video_NormType = "NTSC";
    const TOutputOptions o = BuildOutputOptions(s);
    EXPECT_EQ(o.VideoCodec, "libx264");
    EXPECT_EQ(o.VideoPreset, "libx264-default");
    EXPECT_EQ(o.AudioCodec, "");
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(o.VideoTag, "XVID");
    EXPECT_EQ(o.FrameSize, "640*480");
    EXPECT_EQ(o.VideoBitrate, -1); // -1000 is skipped, the initial -1 stays
    EXPECT_EQ(o.FrameRate, "29.97");
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.AudioSampleRate, 48000);
    EXPECT_EQ(o.FrameAspectRatio, "16:9");
    EXPECT_EQ(o.TargetType, TOptionTargetType::ttSVCD);
    EXPECT_EQ(o.NormType, TOptionNormType::ntNTSC);
    EXPECT_EQ(o.AudioVolume, 256);
    EXPECT_EQ(o.FileExt, "");
    EXPECT_FALSE(o.DisableVideo);
}

TEST(OutputOptionsFromSettings, ResetSettingsGiveInitialValues)
{
    CurrentSettings s;
    s.Video_DisableVideo = true;
    s.Video_VideoCodec = "mpeg4";
    const TOutputOptions o = BuildOutputOptions(s);
    EXPECT_EQ(o.VideoCodec, "mpeg4");
    EXPECT_EQ(o.VideoPreset, "");
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.AudioChannels, -1);
    EXPECT_EQ(o.TargetType, TOptionTargetType::ttIgnore);
    EXPECT_EQ(o.NormType, TOptionNormType::ntAuto);
    EXPECT_TRUE(o.DisableVideo);
}

TEST(OutputOptionsFromRow, NoExplicitVideoBitRatePassesMinusThousand)
{
    // The same "no video" bit rate: skipped from the settings, passed on from a row.
    CurrentSettings s;
    s.Video_VideoBitrate = -1000;
    EXPECT_EQ(BuildOutputOptions(s).VideoBitrate, -1);

    TOutputOptions o;
    BuildOutputOptions(rowWith({{column::VideoBitrate, "-1000"}, {column::AudioBitrate, "-1000"}}), o);
    EXPECT_EQ(o.VideoBitrate, -1000);
    EXPECT_EQ(o.AudioBitrate, -1); // the audio markers are skipped in both forms
}

TEST(OutputOptionsFromRow, X264RowLosesItsTag)
{
    TOutputOptions o;
    o.VideoTag = "DX50";
    BuildOutputOptions(rowWith({{column::VideoCodec, "libx264"}, {column::VideoTag, "XVID"}}), o);
    EXPECT_EQ(o.VideoCodec, "libx264");
    EXPECT_EQ(o.VideoPreset, "libx264-default");
    EXPECT_EQ(o.VideoTag, "");

    TOutputOptions other;
    BuildOutputOptions(rowWith({{column::VideoCodec, "mpeg4"}, {column::VideoTag, "XVID"}}), other);
    EXPECT_EQ(other.VideoTag, "XVID");
    EXPECT_EQ(other.VideoPreset, "");
}

TEST(OutputOptionsFromRow, OnlyExactTrueDisablesVideo)
{
    for (const auto& [text, disabled] : std::vector<std::pair<std::string, bool>>{
             {"True", true}, {"False", false}, {"true", false}, {"TRUE", false}, {"", false}, {"1", false}}) {
        TOutputOptions o;
        o.DisableVideo = !disabled;
        BuildOutputOptions(rowWith({{column::DisableVideo, text}}), o);
        EXPECT_EQ(o.DisableVideo, disabled) << text;
    }
}

TEST(OutputOptionsFromRow, EmptyColumnsGiveTheConverterDefaultsNotTheRecordsOldValues)
{
    // A record built when the file was added under a DVD preset at 320*240; the row's columns
    // were then emptied by "keep original" list choices and a change to a preset with no target.
    TOutputOptions o;
    o.VideoCodec = "mpeg2video";
    o.AudioCodec = "mp2";
    o.AudioChannels = 2;
    o.NormType = TOptionNormType::ntPAL;
    o.TargetType = TOptionTargetType::ttDVD;
    o.FrameSize = "320*240";
    o.FrameRate = "25";
    o.FrameAspectRatio = "4:3";
    o.VideoTag = "XVID";
    o.AudioSampleRate = 22050;
    o.AudioBitrate = 128000;
    o.AudioVolume = 300;
    o.FileFormat = "dvd";
    BuildOutputOptions(rowWith({{column::AudioBitrate, "-1000"}, {column::AudioSampleRate, "AUTO"}}), o);
    const TOutputOptions initial;
    EXPECT_EQ(o.VideoCodec, initial.VideoCodec);
    EXPECT_EQ(o.AudioCodec, initial.AudioCodec);
    EXPECT_EQ(o.AudioChannels, initial.AudioChannels);
    EXPECT_EQ(o.NormType, TOptionNormType::ntAuto);
    EXPECT_EQ(o.TargetType, TOptionTargetType::ttIgnore);
    EXPECT_EQ(o.FrameSize, "");
    EXPECT_EQ(o.FrameRate, "");
    EXPECT_EQ(o.FrameAspectRatio, "");
    EXPECT_EQ(o.VideoTag, "");
    EXPECT_EQ(o.AudioSampleRate, -1);
    EXPECT_EQ(o.AudioBitrate, -1);
    // Not kept in the row's columns: left as the record has them.
    EXPECT_EQ(o.AudioVolume, 300);
    EXPECT_EQ(o.FileFormat, "dvd");
}

TEST(OutputOptionsFromRow, FullRow)
{
    TOutputOptions o;
    BuildOutputOptions(rowWith({{column::VideoCodec, "mpeg4"},
                                {column::AudioCodec, "libmp3lame"},
                                {column::AudioChannels, "2"},
                                {column::FileExt, ".avi"},
                                {column::FrameSize, "1280*720"},
                                {column::VideoBitrate, "1600000"},
                                {column::FrameRate, "25"},
                                {column::AudioBitrate, "116000"},
                                {column::AudioSampleRate, "AUTO"},
                                {column::FrameAspectRatio, "4:3"},
                                {column::TargetType, "vcd"},
                                {column::NormType, "NTSC"}}),
                       o);
    EXPECT_EQ(o.AudioCodec, "libmp3lame");
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(o.FileExt, ".avi");
    EXPECT_EQ(o.FrameSize, "1280*720");
    EXPECT_EQ(o.VideoBitrate, 1600000);
    EXPECT_EQ(o.FrameRate, "25");
    EXPECT_EQ(o.AudioBitrate, 116000);
    EXPECT_EQ(o.AudioSampleRate, -1);
    EXPECT_EQ(o.FrameAspectRatio, "4:3");
    EXPECT_EQ(o.TargetType, TOptionTargetType::ttVCD);
    EXPECT_EQ(o.NormType, TOptionNormType::ntNTSC);
}

TEST(OutputOptionsFromRow, BrokenNumberIsReportedNotGuessed)
{
    TOutputOptions o;
    EXPECT_THROW(BuildOutputOptions(rowWith({{column::AudioChannels, "two"}}), o), std::invalid_argument);
    EXPECT_THROW(BuildOutputOptions(rowWith({{column::AudioBitrate, ""}}), o), std::invalid_argument);
}
