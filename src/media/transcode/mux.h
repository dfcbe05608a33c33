#pragma once
// The multiplexing stage: the output file, its streams and header, the cover picture, the source's
// description kept in it, the packets of every encoder written in order, and the file's end.

#include "media/output_plan.h"
#include "media/transcode/progress.h"

#include <vector>

namespace zemlo::media::transcoding {

// The picture and the main sound tell how far the conversion got.
enum class StreamRole { Picture, MainSound, Other };

class Muxer {
public:
    // `finalPath`: the name people know the output by, for messages.
    Muxer(const MuxPlan& plan, const std::string& finalPath, const std::string& sourceName, RunControl& control,
          ProgressCounters& counters)
        : plan_(plan), format_(plan.format), finalPath_(finalPath), sourceName_(sourceName), control_(control),
          counters_(counters)
    {
    }
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    bool create(const std::string& tempPath);
    // The container keeps the codecs' headers itself.
    bool globalHeader() const { return format_->flags & AVFMT_GLOBALHEADER; }

    // The output stream's index, or -1 (with the failure).
    int addEncodedStream(const AVCodecContext& enc, const AVStream& source, StreamRole role,
                         const VideoPlan* video = nullptr);
    int addCopiedStream(const AVStream& source);
    bool addCover(const AVStream& source, CoverWay way);
    // Tags, chapters and dispositions of the source, as the options ask; before open().
    void keepSourceDescription(const AVFormatContext& source, int64_t sourceStartUs, bool keepMetadata,
                               bool allStreams);

    // Opens the file and writes the header (and the cover after it).
    bool open();
    // The stream's time base, as the header settled it.
    AVRational timeBase(int streamIndex) const { return out_->streams[streamIndex]->time_base; }

    // The stage's step, on the pipeline's own thread: one encoded packet, in any stream's order.
    bool write(AVPacket* pkt);
    // The trailer; the file is closed after it.
    bool finish();
    void close();

private:
    struct Kept {
        const AVStream* source;
        AVStream* out;
        StreamRole role;
    };

    AVStream* newStream(const AVStream& source, StreamRole role);
    static void addHdrDescription(AVStream& st, const VideoPlan& plan);
    bool writeCover();
    bool failWrite(int ret, const std::string& what);
    void publishBytes();
    void keepMetadata(const AVFormatContext& source, int64_t sourceStartUs);
    void keepChapters(const AVFormatContext& source, int64_t sourceStartUs);
    void keepDispositions();

    const MuxPlan plan_;
    const AVOutputFormat* format_;
    const std::string finalPath_;
    const std::string sourceName_;
    RunControl& control_;
    ProgressCounters& counters_;
    std::string tempPath_;
    OutputFormatPtr out_;
    std::vector<Kept> streams_;
    const AVStream* coverSource_ = nullptr;
    AVStream* coverStream_ = nullptr; // the output's picture stream when it keeps the cover
};

} // namespace zemlo::media::transcoding
