#pragma once
// The output planner's parts, shared by the files that hold its video, audio and container
// decisions. Internal to the media pack: output_plan.h is the interface.

#include "media/output_plan.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <optional>
#include <string>
#include <utility>

namespace zemlo::media::planning {

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 5;

// Settings for encoders whose own defaults suit a single encode on an idle machine rather than
// a batch: libvpx-vp9 would spend its slowest effort on every frame, x265 would write its
// banner and statistics straight to the terminal.
struct EncoderTuning {
    const char* encoder;
    const char* key;
    const char* value;
};

constexpr EncoderTuning kEncoderTuning[] = {
    {"libvpx-vp9", "deadline", "good"},
    {"libvpx-vp9", "cpu-used", "4"},
    {"libvpx-vp9", "row-mt", "1"},
    {"libx265", "x265-params", "log-level=error"},
};

// The hardware encoders that stand in for a software encoder: the family's name, then "_vaapi",
// "_nvenc" or "_qsv".
struct HardwareCounterpart {
    const char* software;
    const char* family;
};

constexpr HardwareCounterpart kHardwareCounterparts[] = {
    {"libx264", "h264"},
    {"libx265", "hevc"},
};

bool hasPrivateOption(const AVCodec* codec, const char* name);

std::optional<AVRational> parseRate(const std::string& text);

std::optional<AVRational> parseAspect(const std::string& text);

// H.263 takes only these picture sizes.
std::pair<int, int> nearestH263Size(int w, int h);

int roundDownTo(int v, int multiple);

int nearestSampleRate(const AVCodec* codec, int wanted);

AVChannelLayout chooseLayout(const AVCodec* codec, int wantedChannels);

AVSampleFormat chooseSampleFormat(const AVCodec* codec, AVSampleFormat source);

// The bit rate a fresh context of the encoder starts with.
int64_t defaultBitRate(const AVCodec* codec);

std::string rateText(AVRational r);

// A value of the options when set, otherwise the disc target's.
int pick(int optionValue, int targetValue);

// Containers that hold several audio streams, with the subtitles they take.
struct StreamHome {
    const char* muxer;
    AVCodecID textSubtitles;  // their text subtitle format; AV_CODEC_ID_NONE: none at all
    bool copiesWhatItHolds;   // any subtitle codec the muxer knows is copied as it is
};

constexpr StreamHome kStreamHomes[] = {
    {"matroska", AV_CODEC_ID_SUBRIP, true},
    {"webm", AV_CODEC_ID_WEBVTT, false},
    // Players show only mov_text in the MP4 family, though the muxer takes DVD subtitles too.
    {"mp4", AV_CODEC_ID_MOV_TEXT, false},
    {"mov", AV_CODEC_ID_MOV_TEXT, false},
    {"3gp", AV_CODEC_ID_MOV_TEXT, false},
    {"3g2", AV_CODEC_ID_MOV_TEXT, false},
    {"ipod", AV_CODEC_ID_MOV_TEXT, false},
    {"psp", AV_CODEC_ID_MOV_TEXT, false},
    {"avi", AV_CODEC_ID_NONE, false},
    {"asf", AV_CODEC_ID_NONE, false},
    {"asf_stream", AV_CODEC_ID_NONE, false},
    {"mpeg", AV_CODEC_ID_NONE, false},
    {"vob", AV_CODEC_ID_NONE, false},
    {"dvd", AV_CODEC_ID_NONE, false},
    {"mpegts", AV_CODEC_ID_NONE, false},
    {"nut", AV_CODEC_ID_NONE, false},
    {"ogg", AV_CODEC_ID_NONE, false},
};

const StreamHome* streamHome(const char* muxer);

// `value` as one option value inside a filter description: escaped for the option parser, then
// for the graph parser, so quotes, colons, commas, brackets and backslashes stay literal.
std::string filterOptionValue(const std::string& value);

// First in the chain, so that everything after it (and the output) sees upright pictures; a
// scale after it keeps the shape the viewer saw.
std::string uprightFilters(const Orientation& orientation);

// MPEG-1 and MPEG-2 mark a picture's shape from a short table made for landscape frames, so a
// picture taller than wide, filling the frame, would be shown stretched across it. It goes into
// the frame between black bars instead, the frame shown at frameAspect: the width it takes
// there; 0 for any other picture or encoder.
int portraitWidthInMpegFrame(AVCodecID codec, int shownWidth, int shownHeight, int frameWidth, AVRational frameAspect);

class Planner {
public:
    Planner(const TOutputOptions& options, const SourceFacts& source, const AVOutputFormat* muxer,
            const std::string& sourceName);

    OutputPlan run();

private:
    void note(int level, std::string text) { plan_.notes.push_back({level, std::move(text)}); }

    bool fail(std::string message);

    const AVOutputFormat* format() const { return plan_.mux.format; }
    const DiscTarget* disc() const { return plan_.disc ? &*plan_.disc : nullptr; }

    bool chooseStreams();

    // The options' encoder, then the target's, then the container's default; an encoder the
    // container cannot hold gives way to the container's default.
    const AVCodec* chooseEncoder(AVMediaType kind, std::string requested);

    bool planVideo();

    // H.264 goes out as 8-bit 4:2:0 whatever the source: High 10 and the 4:2:2/4:4:4 profiles
    // play almost nowhere.
    AVPixelFormat choosePixelFormat(const AVCodec* codec, AVPixelFormat wanted) const;

    // An HDR source keeps its HDR only in a codec that carries it and at 10 bits or more; any
    // other output is tone-mapped to BT.709, as an 8-bit picture of PQ or HLG values looks grey
    // and flat.
    void planColour(VideoPlan& v, const SourceVideo& in, AVPixelFormat& pixFmt);

    static bool carriesHdr(const AVCodec* codec);

    static std::string toneMapPiece(const VideoPlan& v, const SourceVideo& in);

    // Interlaced pictures are made progressive for a progressive output. A disc keeps them
    // interlaced, field for field, when its rate is the source's; at another rate the fields
    // would no longer meet, so it gets progressive pictures too.
    void planScan(VideoPlan& v, const SourceVideo& in, AVRational rate);

    static bool topFieldFirst(AVFieldOrder order) { return order == AV_FIELD_TT || order == AV_FIELD_BT; }

    static std::string deinterlacePiece(const VideoPlan& v, const SourceVideo& in);

    // The crop of the options, as "crop=...,", taken off the shown size; false (the plan
    // failed) when it leaves no picture.
    bool planCrop(int& shownWidth, int& shownHeight, std::string& piece);

    std::string denoisePiece() const;

    // The subtitles to draw, after the picture has its output size and rate.
    std::string subtitlePiece(AVRational rate);

    // x265 writes the mastering display and light levels into the stream only when told them.
    void planHdrParams(VideoPlan& v, const SourceVideo& in);

    // Constant quality replaces the bit rate: the encoder's crf with no target rate (libvpx-vp9
    // needs the rate at 0 to leave constrained-quality mode).
    void planVideoQuality(VideoPlan& v);

    void planHardware(VideoPlan& v);

    void planVideoPreset(VideoPlan& v);

    // Rate control, key-frame interval, B-frames and quantiser range per codec family, within
    // the disc's or the device's limits (output_plan_effort.cpp).
    void planEncoderEffort(VideoPlan& v);

    void planDeviceProfile(VideoPlan& v);

    void planVideoTag(VideoPlan& v);

    bool planAudio();

    void planAudioStream(AudioPlan& a, const SourceAudio& in);

    // The second pass of loudness normalisation, with what the first measured; in the place of
    // the volume.
    std::string loudnessPiece();

    // --- every stream kept ---------------------------------------------------------------

    bool planOtherStreams();

    void planOtherAudio(const StreamHome* home);

    void planSubtitles(const StreamHome* home);

    void planMux();

    const TOutputOptions& opt_;
    const SourceFacts& src_;
    const std::string& sourceName_;
    OutputPlan plan_;
    bool wantVideo_ = false;
    bool wantAudio_ = false;
    bool amrBridge_ = false;
};

} // namespace zemlo::media::planning
