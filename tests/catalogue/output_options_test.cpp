/*
 * Checks the two forms of BuildOutputOptions. One reads a CurrentSettings object and returns a new
 * record; the other reads a row of text columns and writes into a record passed by reference. The
 * settings form skips marker values such as AUTO and negative bit rates, leaving the record's
 * initial values. The row form parses each column and resets preset-owned fields the row leaves
 * empty to the converter's initial values. It clears frame fields when the row's option-index
 * string picks a keep entry, and throws std::invalid_argument on numbers it cannot parse. rowWith
 * builds the rows that form reads.
 */
#include "catalogue/output_options.h"
#include "catalogue/preset_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zemlo::catalogue;
using zemlo::media::TOptionNormType;
using zemlo::media::TOptionTargetType;
using zemlo::media::TOutputOptions;

namespace {

// Starts from column::Count empty strings and puts "-1" in the audio bit-rate column, because an
// empty audio bit-rate throws; each pair then overwrites one column by its number.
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
    // AUTO is a marker and comes out as an empty AudioCodec.
    s.Video_AudioCodec = "AUTO";
    s.Video_AudioChannels = "2";
    s.Video_VideoTag = "XVID";
    s.Video_FrameSize = "640*480";
    // Negative bit rates are markers in the settings form; -1000 and -2000 are both dropped,
    // leaving -1.
    s.Video_VideoBitrate = -1000;
    s.Video_FrameRate = "29.97";
    s.Video_AudioBitrate = -2000;
    s.Video_AudioSampleRate = "48000";
    s.Video_FrameAspectRatio = "16:9";
    s.Video_TargetType = "svcd";
    s.Video_NormType = "NTSC";
    const TOutputOptions o = BuildOutputOptions(s);
    EXPECT_EQ(o.VideoCodec, "libx264");
    // Choosing libx264 also sets VideoPreset to libx264-default; the next test shows other codecs
    // leave it empty.
    EXPECT_EQ(o.VideoPreset, "libx264-default");
    EXPECT_EQ(o.AudioCodec, "");
    // Numeric texts become ints: "2" gives 2 channels and "48000" a 48000 sample rate.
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
    // AudioVolume and FileExt are not set from these settings, so they show the values the built
    // record starts with.
    EXPECT_EQ(o.AudioVolume, 256);
    EXPECT_EQ(o.FileExt, "");
    EXPECT_FALSE(o.DisableVideo);
}

TEST(OutputOptionsFromSettings, ResetSettingsGiveInitialValues)
{
    // A default CurrentSettings holds reset values, so only the two assigned fields change the
    // result.
    CurrentSettings s;
    s.Video_DisableVideo = true;
    s.Video_VideoCodec = "mpeg4";
    const TOutputOptions o = BuildOutputOptions(s);
    EXPECT_EQ(o.VideoCodec, "mpeg4");
    EXPECT_EQ(o.VideoPreset, "");
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_EQ(o.AudioBitrate, -1);
    // Unset channels stay -1, and the target and norm fall back to ttIgnore and ntAuto.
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

    // The row form writes into an existing record; a default one starts with bit rates of -1, so
    // the -1000 below can only come from the row.
    TOutputOptions o;
    BuildOutputOptions(rowWith({{column::VideoBitrate, "-1000"}, {column::AudioBitrate, "-1000"}}), o);
    EXPECT_EQ(o.VideoBitrate, -1000);
    EXPECT_EQ(o.AudioBitrate, -1); // the audio markers are skipped in both forms
}

TEST(OutputOptionsFromRow, X264RowLosesItsTag)
{
    TOutputOptions o;
    // A tag already on the record is cleared as well as the row's, so libx264 rows always end with
    // an empty tag.
    o.VideoTag = "DX50";
    BuildOutputOptions(rowWith({{column::VideoCodec, "libx264"}, {column::VideoTag, "XVID"}}), o);
    EXPECT_EQ(o.VideoCodec, "libx264");
    EXPECT_EQ(o.VideoPreset, "libx264-default");
    EXPECT_EQ(o.VideoTag, "");

    TOutputOptions other;
    // For mpeg4 the row's tag passes through and no preset name is set.
    BuildOutputOptions(rowWith({{column::VideoCodec, "mpeg4"}, {column::VideoTag, "XVID"}}), other);
    EXPECT_EQ(other.VideoTag, "XVID");
    EXPECT_EQ(other.VideoPreset, "");
}

TEST(OutputOptionsFromRow, OnlyExactTrueDisablesVideo)
{
    for (const auto& [text, disabled] : std::vector<std::pair<std::string, bool>>{
             {"True", true}, {"False", false}, {"true", false}, {"TRUE", false}, {"", false}, {"1", false}}) {
        TOutputOptions o;
        // Starting from the opposite value shows the row overwrites DisableVideo in both
        // directions instead of leaving it as it was.
        o.DisableVideo = !disabled;
        BuildOutputOptions(rowWith({{column::DisableVideo, text}}), o);
        EXPECT_EQ(o.DisableVideo, disabled) << text;
    }
}

TEST(OutputOptionsFromRow, EmptyPresetColumnsGiveTheConverterDefaultsNotTheRecordsOldValues)
{
    // A record built when the file was added under a DVD preset; the row then moved to a preset
    // with no target, no encoders named and no channel count.
    TOutputOptions o;
    o.VideoCodec = "mpeg2video";
    o.AudioCodec = "mp2";
    o.AudioChannels = 2;
    o.NormType = TOptionNormType::ntPAL;
    o.TargetType = TOptionTargetType::ttDVD;
    o.VideoTag = "XVID";
    o.AudioVolume = 300;
    o.FileFormat = "dvd";
    BuildOutputOptions(rowWith({}), o);
    // A default-constructed record supplies the expected values, so the checks hold whatever the
    // initial values are.
    const TOutputOptions initial;
    EXPECT_EQ(o.VideoCodec, initial.VideoCodec);
    EXPECT_EQ(o.AudioCodec, initial.AudioCodec);
    EXPECT_EQ(o.AudioChannels, initial.AudioChannels);
    EXPECT_EQ(o.NormType, TOptionNormType::ntAuto);
    EXPECT_EQ(o.TargetType, TOptionTargetType::ttIgnore);
    EXPECT_EQ(o.VideoTag, "");
    // Not kept in the row's columns: left as the record has them.
    EXPECT_EQ(o.AudioVolume, 300);
    EXPECT_EQ(o.FileFormat, "dvd");
}

TEST(OutputOptionsFromRow, EmptyListColumnsFollowWhatTheRowsListsShow)
{
    // Preset 1100 (row key 100) added at 320*240, 25 fps, 4:3. Index pairs: resolution, video bit
    // rate, audio bit rate, aspect, frame rate, sample rate.
    struct Case {
        // indexes is the option-index string, two digits per list at offsets 0, 2, 4, 6, 8 and 10
        // in the order given above.
        const char* indexes;
        const char* frameSize;
        const char* frameRate;
        const char* aspect;
    };
    for (const Case& c : {
             Case{"000310000004", "", "", ""},                  // keep size, keep rate, keep shape chosen
             Case{"040310010904", "320*240", "25", "4:3"},     // concrete entries shown: the record stands
             Case{"", "320*240", "25", "4:3"},                 // no index string: the record stands
         }) {
        TOutputOptions o;
        o.FrameSize = "320*240";
        o.FrameRate = "25";
        o.FrameAspectRatio = "4:3";
        // Row key 100 decodes to category 0, preset 0, which is preset code 1100. In
        // "000310000004" resolution, aspect and frame rate all hold index 00, that preset's keep
        // entries, so those three fields are cleared. In "040310010904" they hold 04, 01 and 09,
        // concrete entries, so the record's values stay.
        BuildOutputOptions(rowWith({{column::PresetKey, "100"}, {column::OptionIndexes, c.indexes}}), o);
        EXPECT_EQ(o.FrameSize, c.frameSize) << c.indexes;
        EXPECT_EQ(o.FrameRate, c.frameRate) << c.indexes;
        EXPECT_EQ(o.FrameAspectRatio, c.aspect) << c.indexes;
    }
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
    // The AUTO sample-rate text becomes -1, the same value as an unset rate.
    EXPECT_EQ(o.AudioSampleRate, -1);
    EXPECT_EQ(o.FrameAspectRatio, "4:3");
    EXPECT_EQ(o.TargetType, TOptionTargetType::ttVCD);
    EXPECT_EQ(o.NormType, TOptionNormType::ntNTSC);
}

TEST(OutputOptionsFromRow, BrokenNumberIsReportedNotGuessed)
{
    TOutputOptions o;
    EXPECT_THROW(BuildOutputOptions(rowWith({{column::AudioChannels, "two"}}), o), std::invalid_argument);
    // An empty audio bit-rate also throws, which is why rowWith fills that column with "-1".
    EXPECT_THROW(BuildOutputOptions(rowWith({{column::AudioBitrate, ""}}), o), std::invalid_argument);
}
