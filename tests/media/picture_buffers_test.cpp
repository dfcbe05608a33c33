// Decoders writing into the huge-page picture buffers give the same pictures as into their own,
// reuse the buffers, and leave pictures valid after the decoder and the buffers object are gone.

#include "media/ffmpeg_util.h"
#include "media/picture_buffers.h"

#include "media/picture_hash.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zemlo::media {
namespace {

using zemlo::test::pictureHash;

// What one decoding of a file yields: a hash and a pixel-format name for each picture in decode
// order, the pictures themselves when kept, and the count that the buffers object's carved()
// reports.
struct Decoded {
    std::vector<std::string> hashes;
    std::vector<FramePtr> kept; // every picture, when asked to keep them
    std::vector<std::string> formats;
    long long carved = 0;
};

// Decodes the file's best video stream with the given thread count. With ownBuffers true, the
// PictureBuffers object is installed on the context before avcodec_open2; with false, the decoder
// keeps its default allocation. Either way the buffers object is created and outlives the decoder.
Decoded decodeAll(const std::string& file, bool ownBuffers, int threads, bool keep)
{
    Decoded out;
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), 0) << file;
    // If avformat_open_input fails, it leaves raw null, so the result comes back empty and the
    // caller's count check fails.
    if (!raw)
        return out;
    InputFormatPtr in(raw);
    EXPECT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
    const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    EXPECT_GE(index, 0);
    // With no video stream there is nothing to decode; the empty result also fails the caller's
    // ASSERT_GE on the hash count.
    if (index < 0)
        return out;
    const AVCodecParameters* par = in->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    auto pictures = std::make_unique<PictureBuffers>();
    CodecContextPtr dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), par);
    dec->thread_count = threads;
    if (ownBuffers)
        pictures->install(dec.get());
    EXPECT_EQ(avcodec_open2(dec.get(), codec, nullptr), 0);

    PacketPtr pkt = makePacket();
    FramePtr frame = makeFrame();
    // Drains every picture the decoder has ready. The hash and format are taken before the picture
    // may be moved away.
    auto receive = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            out.hashes.push_back(pictureHash(frame.get()));
            out.formats.push_back(av_get_pix_fmt_name(AVPixelFormat(frame->format)));
            if (keep) {
                out.kept.push_back(makeFrame());
                // move_ref leaves frame blank, so the unref below frees nothing that a kept
                // picture still uses.
                av_frame_move_ref(out.kept.back().get(), frame.get());
            }
            av_frame_unref(frame.get());
        }
    };
    // Packets of other streams are skipped. If a packet is refused, this step does no receive.
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == index && avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            receive();
        av_packet_unref(pkt.get());
    }
    // A null packet starts draining, and the last receive collects the pictures held back by
    // reordering or frame threads.
    avcodec_send_packet(dec.get(), nullptr);
    receive();
    // Read while the buffers object still exists, because it is reset two lines below.
    out.carved = pictures->carved();
    // The decoder goes first, then the buffers object; kept pictures stay with the caller.
    dec.reset();
    pictures.reset();
    return out;
}

// Two seconds at 320x240 followed by two at 176x144 in one MPEG-TS stream: the decoder asks for
// pictures of a new size part-way.
std::string sizeChangingClip()
{
    // Two MPEG-TS files joined byte for byte still play as one stream, and the second part's size
    // differs from the first.
    const auto first = test::makeFixture("pictures_320.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=2 "
                                                            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const auto second = test::makeFixture("pictures_176.ts", "-f lavfi -i testsrc2=s=176x144:r=25:d=2 "
                                                             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const auto joined = test::fixtureDir() / "pictures_320_then_176.ts";
    // The join is written to a .part name and then moved, so an interrupted run cannot leave a
    // truncated file that exists() would accept later.
    if (!std::filesystem::exists(joined))
        test::runCommand("cat " + test::shellQuote(first.string()) + " " + test::shellQuote(second.string()) +
                         " > " + test::shellQuote(joined.string()) + ".part && mv " +
                         test::shellQuote(joined.string()) + ".part " + test::shellQuote(joined.string()));
    return joined.string();
}

TEST(PictureBuffers, DecodersGiveTheSamePicturesInThemAndReuseThem)
{
    const struct {
        std::string name;
        std::string file;
        int threads;
        // The palette case expects nothing carved (carved() equal to 0).
        bool fromBlock; // plain planes: the decoder writes into a block
    } cases[] = {
        {"h264 odd size, frame threads",
         test::makeFixture("pictures_h264_318x238.mp4", "-f lavfi -i testsrc2=s=318x238:r=25:d=2 -c:v libx264 "
                                                       "-preset ultrafast -bf 2 -pix_fmt yuv420p")
             .string(),
         2, true},
        {"h264 4:4:4, one thread",
         test::makeFixture("pictures_h264_444.mkv",
                           "-f lavfi -i testsrc2=s=200x120:r=25:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv444p")
             .string(),
         1, true},
        {"mpeg4", test::makeFixture("pictures_mpeg4.avi", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -c:v mpeg4")
                      .string(),
         2, true},
        {"10-bit vp9",
         test::makeFixture("pictures_vp9_10bit.webm", "-f lavfi -i testsrc2=s=192x108:r=25:d=2 -c:v libvpx-vp9 "
                                                     "-deadline realtime -cpu-used 8 -pix_fmt yuv420p10le")
             .string(),
         2, true},
        {"png rgb24", test::makeFixture("pictures_png.mkv", "-f lavfi -i testsrc2=s=96x64:r=5:d=2 -c:v png "
                                                            "-pix_fmt rgb24")
                          .string(),
         1, true},
        {"gif", test::makeFixture("pictures.gif", "-f lavfi -i testsrc2=s=64x48:r=5:d=2").string(), 1, true},
        {"palette png",
         test::makeFixture("pictures_pal8.mkv", "-f lavfi -i testsrc2=s=64x48:r=5:d=2 -c:v png -pix_fmt pal8")
             .string(),
         1, false},
        {"size change", sizeChangingClip(), 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded own = decodeAll(c.file, false, c.threads, false);
        const Decoded ours = decodeAll(c.file, true, c.threads, false);
        // At least ten pictures, so that the reuse bound below is meaningful.
        ASSERT_GE(own.hashes.size(), 10u);
        EXPECT_EQ(ours.hashes, own.hashes);
        EXPECT_EQ(ours.formats, own.formats);
        if (c.fromBlock) {
            EXPECT_GT(ours.carved, 0);
            // Pictures handed back are given again, not carved anew for every picture.
            EXPECT_LT(ours.carved, (long long)(ours.hashes.size()) / 2 + 8);
        } else {
            EXPECT_EQ(ours.carved, 0);
        }
    }
}

TEST(PictureBuffers, PicturesOutliveTheDecoderAndTheBuffers)
{
    // Covers a plain clip and one whose picture size changes midway, with every picture kept at
    // once.
    for (const std::string& file : {test::standardClip().string(), sizeChangingClip()}) {
        SCOPED_TRACE(file);
        const Decoded own = decodeAll(file, false, 2, false);
        Decoded kept = decodeAll(file, true, 2, true);
        // One kept picture per decoded picture shows that holding them all did not stall or
        // shorten decoding.
        ASSERT_EQ(kept.kept.size(), own.hashes.size());
        EXPECT_GT(kept.carved, 40); // all held at once: each has its own piece
        for (size_t i = 0; i < kept.kept.size(); ++i)
            EXPECT_EQ(pictureHash(kept.kept[i].get()), own.hashes[i]) << "picture " << i;
        // Releasing them in any order frees the blocks (the sanitizer builds check nothing leaks).
        for (size_t i = 0; i < kept.kept.size(); i += 2)
            kept.kept[i].reset();
        kept.kept.clear();
    }
}

} // namespace
} // namespace zemlo::media
