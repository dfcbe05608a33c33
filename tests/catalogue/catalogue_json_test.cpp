/*
 * Runs the zemlo-cli catalogue subcommand through a shell and checks its JSON output by substring
 * search rather than by parsing it. It checks the exact opening of the output, sample presets and
 * option lists, counts of certain keys across the whole output, and that the high-efficiency
 * category follows every older preset. The binary is taken from ZEMLO_CLI or the build directory,
 * and each test is skipped when neither gives a path. An unknown format argument must make the
 * program exit with code 2.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A non-empty ZEMLO_CLI wins. Otherwise the program built under ZEMLO_BINARY_DIR is used if it
// exists, and an empty result tells the tests to skip.
std::string cliPath()
{
    if (const char* path = std::getenv("ZEMLO_CLI"); path && *path)
        return path;
    const std::filesystem::path built = std::filesystem::path(ZEMLO_BINARY_DIR) / "zemlo-cli";
    return std::filesystem::exists(built) ? built.string() : "";
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs 2
// times in "aaa". An empty pattern matches at every position, giving text.size() + 1.
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

} // namespace

TEST(CatalogueJson, PrintsEveryPresetWithItsParametersAndLists)
{
    if (cliPath().empty())
        GTEST_SKIP() << "zemlo-cli is not built";
    // The path is quoted before it goes to the shell, so a path containing spaces still runs.
    const auto result = zemlo::test::runCommand(zemlo::test::shellQuote(cliPath()) + " catalogue --json");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string& json = result.output;

    // rfind with position 0 can only match at index 0, so this checks that the output starts with
    // the first category and its preset array.
    EXPECT_EQ(json.rfind("{\"categories\":[{\"index\":0,\"caption\":\"MPEG4视频\",\"code\":10,\"presets\":[", 0), 0u);
    EXPECT_NE(json.find("{\"index\":0,\"code\":1100,\"row_key\":100,\"title\":\"MP4机播放的MP4视频格式(*.mp4)\","
                        "\"caption\":\"为各种MP4机优化的MPEG-4视频预置方案\",\"title_ext\":\".mp4\","
                        "\"params\":{\"ext\":\".mp4\",\"file_ext\":\".mp4\",\"video_codec\":\"mpeg4\","
                        "\"video_tag\":\"\",\"frame_size\":\"320*240\",\"frame_rate\":\"25\",\"aspect\":\"\","
                        "\"video_bitrate\":528000,\"audio_codec\":\"libmp3lame\",\"audio_channels\":\"2\","
                        "\"audio_sample_rate\":\"44100\",\"audio_bitrate\":128000,\"disable_video\":false,"
                        "\"target_type\":\"\",\"norm_type\":\"\"},\"options\":{\"resolution\":{\"entries\":"
                        "[\"保持原分辨率\",\"128*96\","),
              std::string::npos);
    EXPECT_NE(json.find("\"frame_rate\":{\"entries\":[\"1\",\"2\",\"3\",\"5\",\"10\",\"12\",\"15\"],\"default\":5}"),
              std::string::npos);
    EXPECT_NE(json.find("\"code\":3100,\"row_key\":2100,"), std::string::npos);
    EXPECT_NE(json.find("\"code\":3200,\"row_key\":600,\"title\":\"智能手机标准MP4视频(*.mp4)\""), std::string::npos);
    EXPECT_NE(json.find("\"title_ext\":\".mp4\",\"params\":{\"ext\":\".avi\",\"file_ext\":\".avi\",\"video_codec\":"
                        "\"libx264\""),
              std::string::npos);
    EXPECT_NE(json.find("\"video_bitrate\":-1000,\"audio_codec\":\"\",\"audio_channels\":\"\",\"audio_sample_rate\":"
                        "\"\",\"audio_bitrate\":-1000,\"disable_video\":false,\"target_type\":\"dvd\",\"norm_type\":"
                        "\"NTSC\""),
              std::string::npos);
    // Every preset object in the output carries one row_key, so this count is taken over all
    // categories together.
    EXPECT_EQ(occurrences(json, "\"row_key\":"), 182);
    EXPECT_EQ(occurrences(json, "\"disable_video\":true"), 29);
    // One presets array per category; the last of these, at index 21, is the high-efficiency
    // category checked below.
    EXPECT_EQ(occurrences(json, "\"presets\":["), 22);

    // The high-efficiency presets come after every older one, in the same form.
    const size_t lastOld = json.find("\"code\":3103,");
    const size_t modern = json.find("{\"index\":21,\"caption\":\"高效视频\",\"code\":34,\"presets\":[{\"index\":0,"
                                    "\"code\":3500,\"row_key\":2200,\"title\":\"H.265高效MP4视频(*.mp4)\"");
    ASSERT_NE(modern, std::string::npos);
    EXPECT_GT(modern, lastOld);
    // The search starts at modern, so this match must come from the high-efficiency part and not
    // from an older preset.
    EXPECT_NE(json.find("\"video_codec\":\"libsvtav1\",\"video_tag\":\"\",\"frame_size\":\"\"", modern), std::string::npos);
    EXPECT_NE(json.find("\"video_bitrate\":{\"entries\":[\"画质优先 高\",\"画质优先 中\",\"画质优先 低\",\"528 kbps\"", modern),
              std::string::npos);
    EXPECT_NE(json.find("\"code\":3505,\"row_key\":2205,\"title\":\"Opus高效音频(*.opus)\"", modern), std::string::npos);
    // The output must end with a newline.
    EXPECT_EQ(json.back(), '\n');
}

TEST(CatalogueJson, RejectsUnknownArguments)
{
    if (cliPath().empty())
        GTEST_SKIP() << "zemlo-cli is not built";
    const auto result = zemlo::test::runCommand(zemlo::test::shellQuote(cliPath()) + " catalogue --xml");
    // Only the exit code is checked here; --json is the only format the test above accepts.
    EXPECT_EQ(result.exitCode, 2);
}
