#include "media/output_planner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace zemlo::media::planning {

namespace {

// Encoders built on FFmpeg's shared MPEG video rate control. Left at their defaults they let the
// delivered rate drift a fifth above the asked one (a tolerance of several seconds of video)
// and start a new key frame every 12 pictures.
constexpr std::array kMpegVideoFamily{"mpeg1video", "mpeg2video", "mpeg4", "msmpeg4v2", "msmpeg4", "wmv1",
                                      "wmv2",       "h263",       "h263p", "flv",       "rv10",    "rv20"};

// H.263 asks every macroblock to be coded intra at least once in 132 codings, which its
// encoder leaves to the key frames; Sorenson's FLV video is H.263 underneath.
constexpr std::array kForcedUpdateFamily{"h263", "h263p", "flv"};
constexpr int kForcedUpdateFrames = 132;

bool named(const AVCodec* codec, const auto& names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return std::strcmp(codec->name, n) == 0; });
}

int framesIn(double seconds, AVRational rate)
{
    return std::max(1, static_cast<int>(std::lround(seconds * av_q2d(rate))));
}

// H.264 levels (ITU-T H.264 Table A-1): largest frame and macroblock rate, and the largest
// VCL bit rate and buffer for Baseline and Main (High takes 1.25 times those).
struct H264Level {
    int idc;
    const char* name;
    int64_t maxFrameMbs;
    int64_t maxMbPerSecond;
    int64_t maxKbps;
    int64_t maxBufferKbits;
};

constexpr H264Level kH264Levels[] = {
    {30, "3.0", 1620, 40500, 10000, 10000},   {31, "3.1", 3600, 108000, 14000, 14000},
    {32, "3.2", 5120, 216000, 20000, 20000},  {40, "4.0", 8192, 245760, 20000, 25000},
    {41, "4.1", 8192, 245760, 50000, 62500},  {42, "4.2", 8704, 522240, 50000, 62500},
    {50, "5.0", 22080, 589824, 135000, 135000}, {51, "5.1", 36864, 983040, 240000, 240000},
};

// What each family of players decodes, from the makers' published technical data: Apple's
// iPod/iPhone, iPad (first model) and Apple TV (second model) H.264 up to 720p at Main Profile
// level 3.1, their later models 1080p at High Profile level 4.1; Sony's PSP H.264 Main Profile
// level 3.0; television sets and current phones High Profile up to level 4.1 (the Blu-ray and
// broadcast ceiling).
struct DeviceH264 {
    TPlaybackDevice device;
    const char* profile;
    int maxLevel;
    bool highForLargerFrames; // the family's later models take High 4.1 for frames beyond maxLevel
};

constexpr DeviceH264 kDeviceH264[] = {
    {TPlaybackDevice::pdAppleHandheld, "main", 31, true},
    {TPlaybackDevice::pdPsp, "main", 30, false},        {TPlaybackDevice::pdAppleTv, "main", 31, true},
    {TPlaybackDevice::pdTablet, "main", 31, true},      {TPlaybackDevice::pdPhone, "high", 41, false},
    {TPlaybackDevice::pdTv, "high", 41, false},
};

} // namespace

void Planner::planEncoderEffort(VideoPlan& v)
{
    const AVCodec* codec = v.encoder;
    RateControl& rc = v.rateControl;
    const bool byRate = !(opt_.VideoQuality >= 0 && hasPrivateOption(codec, "crf"));
    const bool mpegVideo = named(codec, kMpegVideoFamily);
    const bool mpeg12 = codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;

    // Key-frame interval, unless asked for or fixed by the disc. A long one is where most of the
    // quality at a given rate comes from; ten seconds keeps seeking quick. MPEG-1/2 keep the
    // broadcast and disc habit of about 0.6 s. B-pictures are left out: on discs they cost more
    // time than the ffmpeg program's plain run takes, for no gain at the same size.
    if (rc.gopSize <= 0 && opt_.GroupPictureSize <= 0) {
        if (mpeg12)
            rc.gopSize = framesIn(0.6, v.frameRate);
        else if (mpegVideo || std::strcmp(codec->name, "libxvid") == 0)
            rc.gopSize = framesIn(10, v.frameRate);
    }
    if (named(codec, kForcedUpdateFamily) && rc.gopSize > kForcedUpdateFrames)
        rc.gopSize = kForcedUpdateFrames;

    if (byRate && mpegVideo && rc.bitRate > 0 && opt_.VideoBitRateTolerance <= 0) {
        // Half a second of video: the rate control corrects a drift before it shows in the size.
        // The encoder takes no less than one picture's worth.
        const int64_t perPicture = av_rescale_q(rc.bitRate, av_inv_q(v.frameRate), {1, 1}) + 1;
        rc.tolerance = static_cast<int>(std::min<int64_t>(std::max(rc.bitRate / 2, perPicture), INT32_MAX));
    }
    // MPEG-2 at a disc's rate, and MPEG-4 on still footage, reach the default lowest quantiser
    // and then deliver far under the rate asked; one step lower lets them use it (a disc's
    // buffer and maximum rate still bound it). Their escape codes carry the larger levels that
    // MPEG-1 and the H.263 kin would have to clip.
    if (byRate && (codec->id == AV_CODEC_ID_MPEG2VIDEO || codec->id == AV_CODEC_ID_MPEG4) && mpegVideo) {
        v.encoderOptions.emplace_back("qmin", "1");
        v.encoderOptions.emplace_back("lmin", std::to_string(FF_QP2LAMBDA));
    }
    planDeviceProfile(v);
}

void Planner::planDeviceProfile(VideoPlan& v)
{
    if (opt_.Device == TPlaybackDevice::pdAny || std::strcmp(v.encoder->name, "libx264") != 0)
        return;
    const auto device = std::find_if(std::begin(kDeviceH264), std::end(kDeviceH264),
                                     [&](const DeviceH264& d) { return d.device == opt_.Device; });
    if (device == std::end(kDeviceH264))
        return;
    const int64_t frameMbs = int64_t((v.width + 15) / 16) * ((v.height + 15) / 16);
    const double mbPerSecond = double(frameMbs) * av_q2d(v.frameRate);
    const H264Level* needed = nullptr;
    for (const H264Level& level : kH264Levels) {
        if (frameMbs <= level.maxFrameMbs && mbPerSecond <= double(level.maxMbPerSecond)) {
            needed = &level;
            break;
        }
    }
    std::string profile = device->profile;
    int maxLevel = device->maxLevel;
    if (needed && needed->idc > maxLevel && device->highForLargerFrames) {
        profile = "high";
        maxLevel = 41;
    }
    if (!needed || needed->idc > maxLevel) {
        note(kLogWarning, std::to_string(v.width) + "x" + std::to_string(v.height) + " at " +
                              rateText(v.frameRate) + " fps is beyond what this preset's players decode.");
        if (!needed)
            return;
    }
    const int levelIdc = std::max(maxLevel, needed->idc);
    const H264Level& level = *std::find_if(std::begin(kH264Levels), std::end(kH264Levels),
                                           [&](const H264Level& l) { return l.idc == levelIdc; });
    // The level chosen is the device's own ceiling, not the smallest that fits: its buffer
    // leaves x264 the most room while any player of the family still decodes it.
    v.encoderOptions.emplace_back("profile", profile);
    v.encoderOptions.emplace_back("level", level.name);
    if (opt_.VideoQuality >= 0)
        return; // constant quality: planned without a rate
    const int64_t factor = profile == "high" ? 1250 : 1000; // bits per kbit, High's 1.25
    RateControl& rc = v.rateControl;
    const int64_t maxRate = level.maxKbps * factor;
    if (rc.maxRate <= 0 || rc.maxRate > maxRate)
        rc.maxRate = std::max(maxRate, rc.bitRate);
    if (rc.bufSize <= 0 || rc.bufSize > level.maxBufferKbits * factor)
        rc.bufSize = static_cast<int>(std::min<int64_t>(level.maxBufferKbits * factor, INT32_MAX));
}

} // namespace zemlo::media::planning
