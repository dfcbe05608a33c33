// Finding a VAAPI device, with the folder and the look-ups faked, and the software fallback of a
// file whose hardware encode fails. No test machine needs a graphics device for these.

#include "media/hardware_encoding.h"
#include "media/output_probe.h"
#include "media/transcoder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path)
{
    std::ofstream(path).put('\0');
}

} // namespace

TEST(HardwareEncoding, NeedsARenderNodeThatOpensAndAVaapiEncoder)
{
    test::TempDir dri;
    touch(dri.path() / "card0");
    touch(dri.path() / "renderD129");
    touch(dri.path() / "renderD128");
    const std::string d128 = (dri.path() / "renderD128").string();
    const std::string d129 = (dri.path() / "renderD129").string();
    const std::string card = (dri.path() / "card0").string();

    const struct {
        const char* what;
        std::string folder;
        std::set<std::string> opening;
        std::set<std::string> encoders;
        HardwareAbsence absence;
        std::string device;
        std::vector<std::string> found;
    } cases[] = {
        {"no folder", "/nonexistent/dri", {}, {"h264_vaapi"}, HardwareAbsence::NoRenderNode, "", {"h264_vaapi"}},
        {"nodes that do not open", dri.path().string(), {card}, {"h264_vaapi"}, HardwareAbsence::NoRenderNode, "",
         {"h264_vaapi"}},
        {"the first node that opens", dri.path().string(), {d129}, {"hevc_vaapi"}, HardwareAbsence::None, d129,
         {"hevc_vaapi"}},
        {"nodes in name order", dri.path().string(), {d128, d129}, {"h264_vaapi", "hevc_vaapi"},
         HardwareAbsence::None, d128, {"h264_vaapi", "hevc_vaapi"}},
        {"no encoder", dri.path().string(), {d128}, {"vp9_vaapi"}, HardwareAbsence::NoEncoder, d128, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HardwareEncoding found = detectVaapi(
            c.folder, [&](const std::string& name) { return c.encoders.count(name) > 0; },
            [&](const std::string& path) { return c.opening.count(path) > 0; });
        EXPECT_EQ(found.absence, c.absence);
        EXPECT_EQ(found.available(), c.absence == HardwareAbsence::None);
        EXPECT_EQ(found.device, c.device);
        EXPECT_EQ(found.encoders, c.found);
    }
}

// The machine's own answer agrees with what is there: no render node, no hardware.
TEST(HardwareEncoding, TheMachinesOwnDetectionNeedsARenderNode)
{
    const HardwareEncoding found = detectVaapi();
    bool anyNode = false;
    std::error_code error;
    for (fs::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error))
        anyNode = anyNode || it->path().filename().string().rfind("renderD", 0) == 0;
    if (!anyNode) {
        EXPECT_FALSE(found.available());
        EXPECT_EQ(found.absence, HardwareAbsence::NoRenderNode);
        EXPECT_TRUE(found.device.empty());
    }
}

// NVENC and QSV: the encoder must be in this FFmpeg before a device is even tried (opening one
// loads the vendor's runtime), and then the device must open.
TEST(HardwareEncoding, NvencAndQsvNeedTheirEncoderAndADeviceThatOpens)
{
    const struct {
        const char* what;
        HardwareApi api;
        std::string named;
        std::set<std::string> encoders;
        bool opens;
        HardwareAbsence absence;
        std::string device;
        std::vector<std::string> tried;
    } cases[] = {
        {"NVENC on the first CUDA device", HardwareApi::Nvenc, "", {"h264_nvenc", "hevc_nvenc"}, true,
         HardwareAbsence::None, "0", {"0"}},
        {"NVENC on the device named", HardwareApi::Nvenc, "1", {"h264_nvenc"}, true, HardwareAbsence::None, "1", {"1"}},
        {"no CUDA device", HardwareApi::Nvenc, "", {"h264_nvenc"}, false, HardwareAbsence::NoDevice, "", {"0"}},
        {"no NVENC encoder: no device tried", HardwareApi::Nvenc, "", {"h264_vaapi"}, true, HardwareAbsence::NoEncoder,
         "", {}},
        {"QSV's hardware session", HardwareApi::Qsv, "", {"hevc_qsv"}, true, HardwareAbsence::None, "hw", {"hw"}},
        {"QSV on a render node", HardwareApi::Qsv, "/dev/dri/renderD129", {"h264_qsv"}, true, HardwareAbsence::None,
         "/dev/dri/renderD129", {"/dev/dri/renderD129"}},
        {"no QSV session", HardwareApi::Qsv, "", {"h264_qsv"}, false, HardwareAbsence::NoDevice, "", {"hw"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> tried;
        const HardwareEncoding found = detectDeviceApi(
            c.api, c.named, [&](const std::string& name) { return c.encoders.count(name) > 0; },
            [&](HardwareApi api, const std::string& device) {
                EXPECT_EQ(api, c.api);
                tried.push_back(device);
                return c.opens;
            });
        EXPECT_EQ(found.api, c.api);
        EXPECT_EQ(found.absence, c.absence);
        EXPECT_EQ(found.available(), c.absence == HardwareAbsence::None);
        EXPECT_EQ(found.device, c.device);
        EXPECT_EQ(tried, c.tried);
        // What reaches the output options names its kind, and reads back the same.
        const HardwareDeviceName back = ParseHardwareDevice(HardwareDeviceText(c.api, c.device.empty() ? "x" : c.device));
        EXPECT_EQ(back.api, c.api);
    }
}

// This machine has no NVIDIA or Intel card: both kinds come back absent, never "available".
TEST(HardwareEncoding, TheMachinesOwnNvencAndQsvAreAbsentWithoutACard)
{
    const bool nvidia = fs::exists("/dev/nvidiactl");
    for (const HardwareApi api : {HardwareApi::Nvenc, HardwareApi::Qsv}) {
        SCOPED_TRACE(HardwareApiWord(api));
        const HardwareEncoding found = detectDeviceApi(api);
        if (api == HardwareApi::Nvenc && nvidia)
            continue;
        if (api == HardwareApi::Qsv && fs::exists("/dev/dri"))
            continue; // an Intel render node may host a session
        EXPECT_FALSE(found.available());
        EXPECT_TRUE(found.absence == HardwareAbsence::NoDevice || found.absence == HardwareAbsence::NoEncoder);
        EXPECT_TRUE(found.device.empty());
    }
}

namespace {

struct Attempt {
    TranscodeResult result;
    std::vector<std::string> log;
};

Attempt run(const fs::path& source, const TOutputOptions& output)
{
    Attempt r;
    std::mutex mutex;
    TranscodeHooks hooks;
    hooks.log = [&](int, const std::string& line) {
        std::lock_guard lock(mutex);
        r.log.push_back(line);
    };
    TranscodeRequest request;
    request.taskIndex = 0;
    request.input.FileName = source.string();
    request.output = output;
    r.result = transcode(request, hooks);
    return r;
}

int linesWith(const std::vector<std::string>& log, const std::string& part)
{
    int n = 0;
    for (const std::string& line : log)
        n += line.find(part) != std::string::npos;
    return n;
}

fs::path tinyClip()
{
    return test::makeFixture("clip_160x120_1s.mp4",
                             "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i "
                             "sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:v libx264 -preset ultrafast "
                             "-pix_fmt yuv420p -c:a aac -shortest");
}

} // namespace

// A "render node" that is no device (a plain file) or is missing fails the hardware encode; the
// file is then made with the software encoder, and the log says so once.
TEST(HardwareEncoding, AFailedHardwareEncodeFallsBackToSoftware)
{
    test::TempDir dir;
    touch(dir.path() / "renderD128");
    // NVENC and QSV named with no such card here: the CUDA or QSV device does not open.
    const std::vector<std::string> devices = {(dir.path() / "renderD128").string(), "/nonexistent/renderD128",
                                              "nvenc:0", "qsv:hw"};
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        const HardwareDeviceName named = ParseHardwareDevice(device);
        const std::string encoder = std::string("hevc_") + HardwareApiWord(named.api);
        if (avcodec_find_encoder_by_name(encoder.c_str()) == nullptr || opensHardwareDevice(named.api, named.device)) {
            // This FFmpeg cannot try (it says so and encodes in software) or the card is really there.
            continue;
        }
        TOutputOptions o;
        o.FileName = (dir.path() / "out.mkv").string();
        o.VideoCodec = "libx265";
        o.VideoQuality = 30;
        o.AudioCodec = "libopus";
        o.HardwareDevice = device;
        const Attempt r = run(tinyClip(), o);
        ASSERT_EQ(r.result.outcome, TranscodeOutcome::Finished) << r.result.message;
        EXPECT_EQ(linesWith(r.log, "Hardware encoding on " + device + " failed"), 1);
        EXPECT_EQ(linesWith(r.log, "again with the software encoder"), 1);
        const auto probed = test::probeOutput(r.result.outputPath);
        EXPECT_EQ(probed.video("codec_name"), "hevc");
        EXPECT_EQ(probed.video("width") + "x" + probed.video("height"), "160x120");
        fs::remove(r.result.outputPath);
    }
}

// Only a hardware attempt is repeated: a source that cannot be read fails once, with its reason.
TEST(HardwareEncoding, OtherFailuresAreNotRetried)
{
    test::TempDir dir;
    const fs::path broken = dir.path() / "broken.mp4";
    std::ofstream(broken) << "this is not a video";
    TOutputOptions o;
    o.FileName = (dir.path() / "out.mkv").string();
    o.VideoCodec = "libx265";
    o.HardwareDevice = "/nonexistent/renderD128";
    const Attempt r = run(broken, o);
    EXPECT_EQ(r.result.outcome, TranscodeOutcome::Failed);
    EXPECT_EQ(linesWith(r.log, "again with the software encoder"), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "out.mkv"));
}

} // namespace zemlo::media
