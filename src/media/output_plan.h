#pragma once
// What a conversion will write, decided before anything is decoded: the muxer and, per stream,
// the encoder, picture size and rate, pixel and sample formats, rate control and filter chain,
// with a note for every adjustment made to what was asked. Planning is pure: it reads the output
// options, the facts probed from the source and the muxer, and touches no file.

#include "media/disc_target.h"
#include "media/display_orientation.h"
#include "media/records.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zemlo::media {

// The source's picture stream as the conversion sees it (cover art is no picture stream).
struct SourceVideo {
    int width = 0;
    int height = 0;
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    AVRational frameRate{0, 1}; // guessed from the stream; 0/1 when it says nothing
    Orientation orientation{};  // width and height are as stored, before it
    AVColorTransferCharacteristic colorTrc = AVCOL_TRC_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    // As the stream says, or as its first pictures showed when it says nothing (TT or BB then);
    // AV_FIELD_UNKNOWN when neither is known.
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    // HDR10 description of the source's mastering display and light levels, when it has one.
    std::optional<AVMasteringDisplayMetadata> masteringDisplay{};
    std::optional<AVContentLightMetadata> contentLight{};
};

struct SourceAudio {
    int sampleRate = 0;
    int channels = 0;
    AVSampleFormat sampleFmt = AV_SAMPLE_FMT_NONE;
    int index = -1; // the stream's number in the source; -1 unknown
};

struct SourceSubtitle {
    int index = -1;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::string language; // for messages only
};

// A picture the source carries as its cover (an attached picture), not as its video.
struct SourceCover {
    int index = -1; // the stream's number in the source
    AVCodecID codec = AV_CODEC_ID_NONE;
};

struct SourceFacts {
    std::optional<SourceVideo> video;
    std::optional<SourceAudio> audio; // the best audio stream
    // The source's other audio streams and its subtitle streams, in stream order. Only a
    // conversion that keeps every stream reads them.
    std::vector<SourceAudio> otherAudio{};
    std::vector<SourceSubtitle> subtitles{};
    std::optional<SourceCover> cover{};
};

struct PlanNote {
    int level = 5; // 4: warning, 5: information
    std::string text;
    bool operator==(const PlanNote&) const = default;
};

struct RateControl {
    int64_t bitRate = 0; // 0: the encoder's default
    int64_t maxRate = 0;
    int64_t minRate = 0;
    int bufSize = 0; // bits
    int tolerance = 0;
    int gopSize = 0;
    int quality = -1; // constant quality in the encoder's scale (crf); -1: rate by bit rate
};

// Encoding on a VAAPI device instead of the software encoder, which stays the plan's encoder
// for a file whose hardware encode fails.
struct HardwarePlan {
    const AVCodec* encoder = nullptr; // h264_vaapi, hevc_vaapi
    std::string device;               // the render node, e.g. /dev/dri/renderD128
};

struct VideoPlan {
    const AVCodec* encoder = nullptr;
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    RateControl rateControl;
    // Between the decoder's pictures and the encoder: the turn to upright, user filters, fps,
    // scale, setdar, format.
    std::string filterChain;
    std::vector<std::pair<std::string, std::string>> encoderOptions; // e.g. {"preset", "fast"}
    uint32_t codecTag = 0; // 0: the muxer's choice
    std::optional<HardwarePlan> hardware;
    // Colour description written with the pictures; unspecified values are the source's own.
    AVColorTransferCharacteristic colorTrc = AVCOL_TRC_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    bool toneMapped = false;  // HDR made SDR (BT.709) in the filter chain
    bool keepsHdr = false;    // HDR pictures and their mastering description carried over
    bool deinterlaced = false;
    // TT or BB: encoded as interlaced pictures, that field first. AV_FIELD_PROGRESSIVE otherwise.
    AVFieldOrder fieldOrder = AV_FIELD_PROGRESSIVE;
    // With keepsHdr: the source's description, for the stream.
    std::optional<AVMasteringDisplayMetadata> masteringDisplay{};
    std::optional<AVContentLightMetadata> contentLight{};
};

struct AudioPlan {
    const AVCodec* encoder = nullptr; // nullptr when amrBridge
    bool amrBridge = false;           // written by the AMR-NB bridge, no muxer
    int sampleRate = 0;
    int channels = 0;
    std::string channelLayout; // as av_channel_layout_describe writes it, e.g. "stereo"
    AVSampleFormat sampleFmt = AV_SAMPLE_FMT_S16;
    RateControl rateControl; // bitRate and tolerance only
    // Volume, then conversion to exactly what the encoder takes.
    std::string filterChain;
    int sourceIndex = -1; // the source stream it is made from, as SourceAudio::index
};

// A subtitle stream of the source that goes to the output: copied as it is, or decoded and
// written again in the container's own text format.
struct SubtitlePlan {
    int sourceIndex = -1;
    AVCodecID sourceCodec = AV_CODEC_ID_NONE;
    const AVCodec* encoder = nullptr; // nullptr: the packets are copied
    bool operator==(const SubtitlePlan&) const = default;
};

// How the source's cover reaches the output: as a picture stream the muxer stores as the cover
// (MP3, MP4, FLAC), or as the picture comment Ogg files carry.
enum class CoverWay { None = 0, PictureStream, PictureComment };

struct CoverPlan {
    int sourceIndex = -1;
    CoverWay way = CoverWay::None;
    bool operator==(const CoverPlan&) const = default;
};

struct MuxPlan {
    const AVOutputFormat* format = nullptr;
    int packetSize = 0; // 0: the muxer's default
    int muxRate = 0;
    double preloadSeconds = 0;
    int maxDelayUs = 0;
};

struct OutputPlan {
    std::string error; // non-empty: the output cannot be made, and why
    MuxPlan mux;
    std::optional<DiscTarget> disc;
    std::optional<VideoPlan> video;
    std::optional<AudioPlan> audio; // the source's best audio stream
    // With every stream kept: the source's other audio streams, each with the same settings as
    // the best one, and the subtitle streams the container can take, in source order.
    std::vector<AudioPlan> otherAudio;
    std::vector<SubtitlePlan> subtitles;
    std::optional<CoverPlan> cover; // only in outputs without video, and with the tags kept
    std::vector<PlanNote> notes; // in the order the decisions were taken
    bool ok() const { return error.empty(); }
};

// The disc target the options ask for, its norm taken from the source when set to automatic.
// A note on how the norm was chosen goes to *notes when given.
std::optional<DiscTarget> planDiscTarget(const TOutputOptions& options, const SourceFacts& source,
                                         std::vector<PlanNote>* notes);

// The muxer: the options' format, the disc target's, or the one the output name's extension
// implies. nullptr with *error set when there is none.
const AVOutputFormat* planMuxer(const TOutputOptions& options, const SourceFacts& source,
                                std::string* error);

// True for the tags of a source's container that describe its content (title, artist, date, ...)
// and are kept; false for those describing how the source file was made (encoder, brands).
bool isKeptContainerTag(const std::string& key);

// The stream tags that are kept: language and title.
bool isKeptStreamTag(const std::string& key);

// PQ and HLG.
bool isHdrTransfer(AVColorTransferCharacteristic trc);

// TT, BB, TB or BT: the pictures are pairs of fields.
bool isInterlacedOrder(AVFieldOrder order);

// The whole plan. `sourceName` only appears in messages.
OutputPlan planOutput(const TOutputOptions& options, const SourceFacts& source,
                      const AVOutputFormat* muxer, const std::string& sourceName = {});

} // namespace zemlo::media
