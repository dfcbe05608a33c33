/*
 * Tests the AMR-NB writer by producing files from a synthetic tone and checking them with the
 * ffmpeg command-line tools. The checks cover the header, the frame count, the packet count and a
 * clean decode. Output goes either to a path or to a caller-owned AVIOContext, and samples are fed
 * in uneven chunks. Failures on a full device or a missing directory must surface through
 * lastError().
 */
#include "media/amr_bridge.h"

#include "media/ffmpeg_util.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace zemlo::media;
using zemlo::test::TempDir;

namespace {

// A 440 Hz sine at amplitude 8000, sampled at 8000 Hz, which is the AMR-NB input rate.
std::vector<int16_t> tone(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    return samples;
}

// Feeds the samples in awkward chunk sizes, as a resampler hands them over.
bool feed(AmrNbWriter& writer, const std::vector<int16_t>& samples)
{
    // These sizes fall below, at and above one 160-sample frame, so the writer has to buffer
    // partial frames and split large writes across frame boundaries.
    const size_t chunks[] = {1, 77, 159, 160, 161, 1000};
    size_t pos = 0;
    for (size_t k = 0; pos < samples.size(); ++k) {
        const size_t n = std::min(chunks[k % std::size(chunks)], samples.size() - pos);
        if (!writer.write(samples.data() + pos, n))
            return false;
        pos += n;
    }
    return true;
}

std::string ffprobeStreams(const fs::path& file)
{
    return zemlo::test::runCommand("ffprobe -v error -count_packets "
                                   "-show_entries stream=codec_name,channels,sample_rate,nb_read_packets "
                                   "-show_entries format=duration -of default=noprint_wrappers=1 " +
                                   zemlo::test::shellQuote(file.string()))
        .output;
}

} // namespace

TEST(AmrNbWriter, PicksTheModeNearestTheBitRate)
{
    // A request of zero or less gets the top mode, 12200. 4950 lies exactly between 4750 and 5150
    // and resolves to the lower mode, while 4951 already goes to 5150.
    const std::pair<int, int> cases[] = {
        {-1, 12200},    {0, 12200},     {1, 4750},      {4750, 4750},   {4950, 4750}, // tie: lower
        {4951, 5150},   {5900, 5900},   {7000, 6700},   {7100, 7400},   {7950, 7950},
        {9000, 7950},   {9100, 10200},  {11200, 10200}, {12000, 12200}, {12200, 12200},
        {64000, 12200},
    };
    for (const auto& [requested, expected] : cases)
        EXPECT_EQ(AmrNbWriter::modeBitRate(AmrNbWriter::nearestMode(requested)), expected) << requested;
}

TEST(AmrNbWriter, WritesAFileOtherToolsReadAsAmrNb)
{
    TempDir dir;
    // 1.5 s and 10 samples: the last frame is padded, giving 76 frames of 20 ms.
    const std::vector<int16_t> samples = tone(12010);
    struct Case {
        int bitRate;
        size_t frameBytes;
    };
    // Each frame has a fixed size per mode: 32 bytes at 12200 bit/s and 13 bytes at 4750 bit/s.
    for (const Case c : {Case{12200, 32}, Case{4750, 13}}) {
        // The file name has non-ASCII characters and a space, so opening and probing must handle
        // such paths.
        const fs::path out = dir.path() / ("语音 " + std::to_string(c.bitRate) + ".amr");
        AmrNbWriter writer;
        ASSERT_TRUE(writer.open(out.string(), c.bitRate)) << writer.lastError();
        ASSERT_TRUE(feed(writer, samples)) << writer.lastError();
        ASSERT_TRUE(writer.finish()) << writer.lastError();
        // 12010 samples divided by 160 is 75.06, so the partly filled last frame makes 76 frames.
        // At 20 ms each, that gives 1'520'000 µs.
        EXPECT_EQ(writer.frameCount(), 76);
        EXPECT_EQ(writer.durationUs(), 1'520'000);

        // The file is the 6-byte "#!AMR\n" header followed by 76 frames of the mode's fixed size.
        EXPECT_EQ(fs::file_size(out), 6 + 76 * c.frameBytes);
        std::ifstream in(out, std::ios::binary);
        std::string magic(6, '\0');
        in.read(magic.data(), 6);
        EXPECT_EQ(magic, "#!AMR\n");

        const std::string probed = ffprobeStreams(out);
        EXPECT_NE(probed.find("codec_name=amr_nb"), std::string::npos) << probed;
        EXPECT_NE(probed.find("sample_rate=8000"), std::string::npos) << probed;
        EXPECT_NE(probed.find("channels=1"), std::string::npos) << probed;
        EXPECT_NE(probed.find("nb_read_packets=76"), std::string::npos) << probed; // 76 x 20 ms
        // Every frame decodes cleanly (no error text mixed into the output) to 76 x 160 samples.
        const auto decoded = zemlo::test::runCommand("ffmpeg -v error -nostdin -i " +
                                                     zemlo::test::shellQuote(out.string()) + " -f s16le -");
        EXPECT_EQ(decoded.exitCode, 0);
        // The raw s16le output is 76 frames × 160 samples × 2 bytes, so every padded frame decodes
        // too.
        EXPECT_EQ(decoded.output.size(), 76u * 160 * 2);
    }
}

TEST(AmrNbWriter, WritesThroughAnAvioContext)
{
    TempDir dir;
    const fs::path out = dir.path() / "via_avio.amr";
    AVIOContext* raw = nullptr;
    ASSERT_GE(avio_open(&raw, out.c_str(), AVIO_FLAG_WRITE), 0);
    AvioPtr io(raw);
    AmrNbWriter writer;
    ASSERT_TRUE(writer.open(io.get(), 7950));
    ASSERT_TRUE(feed(writer, tone(8000)));
    ASSERT_TRUE(writer.finish()) << writer.lastError();
    // The test owns the context and closes it after finish(), so the file is complete before
    // ffprobe reads it.
    io.reset();
    // 8000 samples fill exactly 50 frames, so no padding frame is added.
    EXPECT_EQ(writer.frameCount(), 50);
    const std::string probed = ffprobeStreams(out);
    EXPECT_NE(probed.find("codec_name=amr_nb"), std::string::npos) << probed;
    EXPECT_NE(probed.find("nb_read_packets=50"), std::string::npos) << probed;
}

TEST(AmrNbWriter, WriteFailuresAreReported)
{
    // A full disk shows up no later than finish().
    if (fs::exists("/dev/full")) {
        AmrNbWriter writer;
        // /dev/full opens without error and refuses writes, so the failure must surface in a later
        // write or in finish().
        ASSERT_TRUE(writer.open("/dev/full", 12200)) << writer.lastError();
        feed(writer, tone(8000 * 5));
        EXPECT_FALSE(writer.finish());
        EXPECT_NE(writer.lastError().find("No space left on device"), std::string::npos) << writer.lastError();
        EXPECT_NE(writer.lastError().find("/dev/full"), std::string::npos);
    }

    TempDir dir;
    const std::string nowhere = (dir.path() / "missing folder" / "x.amr").string();
    AmrNbWriter writer;
    // The directory does not exist, so open fails. The message names both the path and the system
    // error text.
    EXPECT_FALSE(writer.open(nowhere, 12200));
    EXPECT_NE(writer.lastError().find(nowhere), std::string::npos);
    EXPECT_NE(writer.lastError().find("No such file or directory"), std::string::npos);
    const int16_t samples[10] = {};
    // After a failed open, write and finish keep failing instead of writing anywhere.
    EXPECT_FALSE(writer.write(samples, 10));
    EXPECT_FALSE(writer.finish());
}
