// A source whose display matrix turns or mirrors its pictures (a phone's portrait video) is seen
// upright everywhere a picture is made of it: in conversions, which carry no matrix of their own,
// in the player, in grabbed frames, and in what the prober says of its size.

#include "media/av_probe.h"
#include "media/display_orientation.h"
#include "media/ff_engine.h"
#include "media/ff_player.h"
#include "media/frame_grab.h"
#include "media/host_queue.h"
#include "media/output_plan.h"

#include "media/output_probe.h"
#include "support/fixtures.h"
#include "support/oriented_clips.h"

extern "C" {
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::orientedClip;
using test::orientedClipFile;
using test::orientedClips;
using test::pictureQuarters;

// Sizes as "WxH" text, so a failed comparison prints both sides at once.
std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// FFmpeg's own matrices: turned clockwise by av_display_rotation_set, then mirrored by
// av_display_matrix_flip, as a demuxer or a camera makes them.
TEST(Orientation, ReadsEachOfTheEightMatricesAsItsTurnMirrorAndFilters)
{
    // One row per matrix: the angle passed to av_display_rotation_set and whether to mirror, then
    // the counterclockwise rotation, mirror flag, filter chain and quarters expected back.
    const struct {
        double clockwise;
        bool flip;
        int rotation; // counterclockwise after the mirror
        bool mirrored;
        const char* filters;
        const char* quarters; // of a picture stored as RG/BW
    } cases[] = {
        {0, false, 0, false, "", "RGBW"},
        {90, false, 270, false, "transpose=clock", "BRWG"},
        {180, false, 180, false, "hflip,vflip", "WBGR"},
        {-90, false, 90, false, "transpose=cclock", "GWRB"},
        {0, true, 0, true, "hflip", "GRWB"},
        {90, true, 90, true, "transpose=cclock_flip", "RBGW"},
        {180, true, 180, true, "vflip", "BWRG"},
        {-90, true, 270, true, "transpose=clock_flip", "WGBR"},
        {88.5, false, 270, false, "transpose=clock", "BRWG"}, // a camera's near-quarter turn
    };
    // A 2x2 picture stored as red, green over blue, white. Quarters are read in row order, so a
    // quarter turn clockwise gives "BRWG": top row B R, bottom row W G.
    const TVideoPicture stored{2, 2, 0, {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.clockwise) + (c.flip ? " mirrored" : ""));
        int32_t matrix[9];
        av_display_rotation_set(matrix, c.clockwise);
        // Only the horizontal mirror is applied, and it comes after the rotation.
        av_display_matrix_flip(matrix, c.flip, 0);
        const Orientation o = Orientation::fromMatrix(matrix);
        EXPECT_EQ(o.rotationDegrees(), c.rotation);
        EXPECT_EQ(o.mirrored(), c.mirrored);
        // fromMatrix and turned must give equal values, so orientations built either way can be
        // compared.
        EXPECT_EQ(o, Orientation::turned(c.rotation, c.mirrored));
        EXPECT_EQ(o.filters(), c.filters);
        EXPECT_EQ(o.upright(), std::string(c.filters).empty());
        // 640x360 comes back as 360x640 exactly for the 90 and 270 degree rotations.
        EXPECT_EQ(o.shownSize(640, 360), o.swapsSides() ? std::make_pair(360, 640) : std::make_pair(640, 360));
        EXPECT_EQ(o.swapsSides(), c.rotation % 180 != 0);
        const TVideoPicture shown = o.apply(stored);
        EXPECT_EQ(pictureQuarters(shown.Pixels, shown.Width, shown.Height), c.quarters);
    }
    // A matrix with no rotation part and a null matrix are both expected to read as upright.
    const int32_t singular[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1 << 30};
    EXPECT_TRUE(Orientation::fromMatrix(singular).upright());
    EXPECT_TRUE(Orientation::fromMatrix(nullptr).upright());

    // Odd sizes: every pixel lands once.
    const TVideoPicture odd{3, 2, 0, {1, 2, 3, 4, 5, 6}};
    // turned(90) is counterclockwise: rows 1 2 3 / 4 5 6 become 3 6 / 2 5 / 1 4, with the last
    // column, read downwards, becoming the first row.
    const TVideoPicture turned = Orientation::turned(90).apply(odd);
    EXPECT_EQ(sizeText(turned.Width, turned.Height), "2x3");
    EXPECT_EQ(turned.Pixels, (std::vector<uint32_t>{3, 6, 2, 5, 1, 4}));
}

// The turn comes first, so the size kept is the shown one and a frame size is filled in the
// shown shape.
TEST(Orientation, PlansTheTurnFirstAndSizesTheShownPicture)
{
    SourceFacts facts;
    // Stored 640x360 at 25 fps with a quarter turn, so the shown picture is 360x640.
    facts.video = SourceVideo{640, 360, AV_PIX_FMT_YUV420P, {25, 1}, Orientation::turned(90)};
    const struct {
        const char* name;
        const char* codec;
        const char* frameSize;
        const char* filters; // user filters
        int width, height;
        const char* chain;
    } cases[] = {
        {"a.mp4", "libx264", "", "", 360, 640, "transpose=cclock,fps=25/1,format=yuv420p"},
        {"a.mp4", "libx264", "1280*720", "", 1280, 720,
         "transpose=cclock,fps=25/1,scale=1280:720:flags=bicubic,format=yuv420p"},
        {"a.mp4", "libx264", "360*640", "eq=gamma=1.1", 360, 640,
         "transpose=cclock,eq=gamma=1.1,fps=25/1,format=yuv420p"},
        // MPEG-2 cannot mark a tall shape: between bars in a 4:3 frame instead.
        {"a.mpg", "mpeg2video", "720*576", "", 720, 576,
         "transpose=cclock,fps=25/1,scale=304:576:flags=bicubic,pad=720:576:208:0,setdar=4/3,format=yuv420p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.frameSize);
        TOutputOptions o;
        o.FileName = std::string("/out/") + c.name;
        o.VideoCodec = c.codec;
        o.FrameSize = *zemlo::media::TFrameSize::parse(c.frameSize);
        o.VideoFilters = c.filters;
        std::string error;
        // The muxer plan is made first and passed to planOutput, which builds the video stream and
        // its filter chain from the options and the facts.
        const OutputPlan p = planOutput(o, facts, planMuxer(o, facts, &error));
        ASSERT_TRUE(p.ok()) << p.error;
        ASSERT_TRUE(p.video);
        EXPECT_EQ(sizeText(p.video->width, p.video->height), sizeText(c.width, c.height));
        // The transpose leads each chain and user filters follow it. In the 4:3 MPEG-2 frame a
        // pixel is (4/3)/(720/576) = 16/15 wide, so a 9:16 picture 576 high needs 576*9/16 /
        // (16/15) = 303.75, taken as 304 wide, and the pad centres it at (720-304)/2 = 208.
        EXPECT_EQ(p.video->filterChain, c.chain);
        const bool barsNoted = std::any_of(p.notes.begin(), p.notes.end(), [](const PlanNote& n) {
            return n.text.find("between black bars") != std::string::npos;
        });
        // A bars note is expected exactly when the chain pads.
        EXPECT_EQ(barsNoted, std::string(c.chain).find("pad=") != std::string::npos);
    }
}

struct Converted {
    TTerminateInfo end;
    fs::path output;
};

// Runs one task and waits up to 60 s for the run to end, then returns the task's report with the
// output path for each test's own probes.
Converted convert(const fs::path& input, const fs::path& output, const TOutputOptions& options)
{
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    Converted result{{}, output};
    std::atomic<bool> done{false};
    // A non-negative TaskIndex is the task's report; a negative one ends the run.
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex >= 0)
            result.end = t;
        else
            done = true;
    });
    const int task = engine.AddTask(input.string());
    EXPECT_GE(task, 0) << engine.LastErrMsg();
    engine.SetOutputFile(task, output.string(), options);
    EXPECT_TRUE(engine.Start(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    return result;
}

// Each shape against what the ffmpeg program shows of the source: the same quarters, the
// shown size, and no matrix left to turn the output a second time.
TEST(Orientation, ConversionsComeOutUprightWithoutAMatrix)
{
    test::TempDir dir;
    for (const test::OrientedClip& clip : orientedClips()) {
        SCOPED_TRACE(clip.name);
        const fs::path source = orientedClipFile(clip.name);
        // The fixture is checked first, so a wrongly made clip is not blamed on the conversion.
        ASSERT_EQ(test::fileQuarters(source), clip.shown) << "the fixture itself";
        TOutputOptions o;
        o.VideoCodec = "libx264";
        o.VideoPreset = "libx264-ultrafast";
        o.AudioCodec = "aac";
        const Converted kept = convert(source, dir.path() / (std::string(clip.name) + ".mp4"), o);
        ASSERT_TRUE(kept.end.Finished) << kept.end.ExceptionMsg;
        // The output's probed size must be the shown one, not the stored 640x360.
        EXPECT_EQ(test::probedShape(kept.output), sizeText(clip.shownWidth, clip.shownHeight));
        EXPECT_EQ(test::fileQuarters(kept.output), clip.shown);
    }

    // A fixed frame is filled, and the picture keeps the shape the viewer saw.
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "aac";
    // A landscape 640x480 frame for the portrait rot90 clip: the stored size is kept, while the
    // display aspect is expected to be 9:16, the shape the viewer saw.
    o.FrameSize = *zemlo::media::TFrameSize::pixels(640, 480);
    const Converted framed = convert(orientedClipFile("rot90"), dir.path() / "framed.mp4", o);
    ASSERT_TRUE(framed.end.Finished) << framed.end.ExceptionMsg;
    EXPECT_EQ(test::probedShape(framed.output), "640x480");
    EXPECT_EQ(test::probeOutput(framed.output.string()).video("display_aspect_ratio"), "9:16");
    EXPECT_EQ(test::fileQuarters(framed.output), "GWRB");
}

// The player's pictures, its reported size and its current frame are all upright.
TEST(Orientation, ThePlayerShowsEveryShapeUpright)
{
    std::vector<test::OrientedClip> clips = orientedClips();
    // The upright clip is added so the unturned path meets the same size checks.
    clips.push_back(orientedClip("upright"));
    for (const test::OrientedClip& clip : clips) {
        SCOPED_TRACE(clip.name);
        TPumpedQueue host;
        TFFPlayer player;
        player.SetAudioOutput(false);
        player.SetHostQueue(&host);
        int openedWidth = 0, openedHeight = 0;
        // A 9:16 picture fits 240x180 as 101.25x180 and a 16:9 one as 240x135; the expected sizes
        // are these brought down to the even 100 and 134.
        player.SetRenderSize(240, 180);
        player.SetOnFileOpen([&](int64_t, int w, int h) {
            openedWidth = w;
            openedHeight = h;
        });
        std::shared_ptr<const TVideoPicture> shown;
        player.SetOnPicture([&](std::shared_ptr<const TVideoPicture> p) { shown = std::move(p); });
        player.Open(orientedClipFile(clip.name).string(), true);
        // Runs the host queue for up to 3 s until a picture arrives; LastErrMsg explains an open
        // that produced none.
        ASSERT_TRUE(host.runUntil([&] { return shown != nullptr; }, std::chrono::seconds(3))) << player.LastErrMsg();
        EXPECT_EQ(sizeText(openedWidth, openedHeight), sizeText(clip.shownWidth, clip.shownHeight));
        // Fitted into 240x180 in the shown shape.
        const bool portrait = clip.shownHeight > clip.shownWidth;
        EXPECT_EQ(sizeText(shown->Width, shown->Height), portrait ? "100x180" : "240x134");
        EXPECT_EQ(pictureQuarters(shown->Pixels, shown->Width, shown->Height), clip.shown);

        // CurrentFrame is expected at the full shown size, not at the render size.
        const TVideoPicture frame = player.CurrentFrame();
        EXPECT_EQ(sizeText(frame.Width, frame.Height), sizeText(clip.shownWidth, clip.shownHeight));
        EXPECT_EQ(pictureQuarters(frame.Pixels, frame.Width, frame.Height), clip.shown);
        // Stopped before the player and its host queue go out of scope.
        player.Stop();
    }
}

TEST(Orientation, GrabbedFramesAndTheProberSeeTheShownShape)
{
    for (const test::OrientedClip& clip : orientedClips()) {
        SCOPED_TRACE(clip.name);
        const fs::path file = orientedClipFile(clip.name);
        // Fitted into 320x160, a 360x640 picture becomes 90x160. A 640x360 one would be 320x180
        // and too high, so it becomes 284.4 wide, kept as 284, by 160.
        const TFrameGrab got = GrabFrame(file.string(), 500'000, 320, 160);
        ASSERT_TRUE(got.error.empty()) << got.error;
        const bool portrait = clip.shownHeight > clip.shownWidth;
        EXPECT_EQ(sizeText(got.picture.Width, got.picture.Height), portrait ? "90x160" : "284x160");
        EXPECT_EQ(pictureQuarters(got.picture.Pixels, got.picture.Width, got.picture.Height), clip.shown);

        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file.string())) << probe.LastErrMsg();
        // The stream entry keeps the stored size with rotation and mirror apart, while StreamInfo
        // and the file text give the shown size.
        const TProbeStream& video = probe.Streams().at(size_t(probe.BestVideoStream()));
        EXPECT_EQ(sizeText(video.Width, video.Height), "640x360"); // as stored
        EXPECT_EQ(video.Rotation, clip.rotation);
        EXPECT_EQ(video.Mirrored, clip.mirrored);
        EXPECT_EQ(sizeText(probe.StreamInfo().Width, probe.StreamInfo().Height),
                  sizeText(clip.shownWidth, clip.shownHeight));
        EXPECT_NE(probe.FileInfoText().find("shown " + sizeText(clip.shownWidth, clip.shownHeight)), std::string::npos)
            << probe.FileInfoText();
    }
}

} // namespace
} // namespace zemlo::media
