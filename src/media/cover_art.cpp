/*
 * Decides whether a source's cover picture goes into an output and how the output's muxer keeps
 * it, and builds the Ogg comment that carries a picture. Only JPEG and PNG covers are considered:
 * planCover records a CoverPlan through coverWayOf, and pictureComment packs the picture's packet
 * into a base64 FLAC picture block.
 */
#include "media/cover_art.h"

extern "C" {
#include <libavutil/base64.h>
}

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace zemlo::media {

namespace {

constexpr int kLogInfo = 5;

// What players read from each muxer's cover; all of them show JPEG and PNG.
const char* mimeType(AVCodecID picture)
{
    switch (picture) {
    case AV_CODEC_ID_MJPEG: return "image/jpeg";
    case AV_CODEC_ID_PNG: return "image/png";
    default: return nullptr;
    }
}

// Most significant byte first: 0x01020304 is pushed as 01 02 03 04.
void putBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

} // namespace

// The muxer name must match exactly: mp3, ipod, mp4, mov and flac take a picture stream, ogg, oga
// and opus a comment, any other muxer or picture codec none.
CoverWay coverWayOf(const AVOutputFormat* muxer, AVCodecID picture)
{
    if (!muxer || !mimeType(picture))
        return CoverWay::None;
    const std::string_view name = muxer->name;
    for (const std::string_view stream : {"mp3", "ipod", "mp4", "mov", "flac"}) {
        if (name == stream)
            return CoverWay::PictureStream;
    }
    if (name == "ogg" || name == "oga" || name == "opus")
        return CoverWay::PictureComment;
    return CoverWay::None;
}

void planCover(const TOutputOptions& options, const SourceFacts& source, OutputPlan& plan)
{
    // No note is added for these cases; only a muxer that cannot keep the picture gets one.
    if (!options.KeepMetadata || !source.cover || plan.video || !plan.audio || plan.audio->amrBridge)
        return;
    const CoverWay way = coverWayOf(plan.mux.format, source.cover->codec);
    if (way == CoverWay::None) {
        plan.notes.push_back({kLogInfo, std::string("The cover picture (") + avcodec_get_name(source.cover->codec) +
                                            ") is left out: the " + plan.mux.format->name +
                                            " format keeps no such picture."});
        return;
    }
    plan.cover = CoverPlan{source.cover->index, way};
}

std::string pictureComment(const AVCodecParameters& par, const AVPacket& picture)
{
    // The block is eight 32-bit big-endian fields with the MIME text and picture bytes between
    // them; for a JPEG ("image/jpeg", 10 bytes) it is 32 + 10 + picture.size bytes.
    const char* mime = mimeType(par.codec_id);
    if (!mime || picture.size <= 0)
        return {};
    std::vector<uint8_t> block;
    putBigEndian32(block, 3); // the front cover
    putBigEndian32(block, uint32_t(std::strlen(mime)));
    block.insert(block.end(), mime, mime + std::strlen(mime));
    putBigEndian32(block, 0); // no description
    // A negative width or height is written as 0.
    putBigEndian32(block, uint32_t(std::max(0, par.width)));
    putBigEndian32(block, uint32_t(std::max(0, par.height)));
    putBigEndian32(block, 24); // colour depth
    putBigEndian32(block, 0);  // not an indexed picture
    putBigEndian32(block, uint32_t(picture.size));
    block.insert(block.end(), picture.data, picture.data + picture.size);
    // AV_BASE64_SIZE counts the terminating NUL; a block above the limit is not encoded, so the
    // sizes passed as int stay in range.
    std::string text(AV_BASE64_SIZE(block.size()), '\0');
    if (block.size() > size_t(INT32_MAX / 4 * 3 - 4) ||
        !av_base64_encode(text.data(), int(text.size()), block.data(), int(block.size())))
        return {};
    // Drops the trailing NUL that the sized buffer kept.
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace zemlo::media
