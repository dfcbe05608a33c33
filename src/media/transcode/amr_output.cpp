/*
 * Writes AMR-NB sound through the bridge writer, which takes the place of an encoder and muxer.
 * open creates the writer on the temporary path, run hands each frame's samples to it, and finish
 * completes the file. After each write, the byte count and the duration reached go into the shared
 * progress counters. Writer errors are reworded to name the final file.
 */
#include "media/transcode/amr_output.h"

#include "media/temp_output.h"

namespace zemlo::media::transcoding {

bool AmrOutput::open(const std::string& tempPath, int bitRate)
{
    tempPath_ = tempPath;
    writer_ = std::make_unique<AmrNbWriter>();
    // A negative bit rate is passed as 0. The rate logged is the one the writer reports once open.
    if (!writer_->open(tempPath, std::max(0, bitRate)))
        return control_.fail(writer_->lastError());
    control_.log(kLogInfo, "AMR-NB at " + std::to_string(writer_->bitRate()) + " bit/s.");
    return true;
}

void AmrOutput::run(StageQueue<FramePtr>& in, StageQueue<PacketPtr>& done)
{
    for (;;) {
        std::optional<FramePtr> frame = control_.next(in);
        // The loop ends when the queue ends, on an empty frame pointer, or on a failed write, and
        // each of these still pushes the end marker below.
        if (!frame || !*frame || !write(**frame))
            break;
    }
    done.push(PacketPtr{});
}

bool AmrOutput::write(const AVFrame& frame)
{
    // Only the first data plane is read, as 16-bit samples, so frames are expected as packed
    // signed 16-bit sound.
    const auto* samples = reinterpret_cast<const int16_t*>(frame.data[0]);
    if (!writer_->write(samples, size_t(frame.nb_samples)))
        return failWriter();
    counters_.bytes = writer_->byteCount();
    counters_.reached(writer_->durationUs());
    counters_.wroteSomething = true;
    return true;
}

bool AmrOutput::finish()
{
    if (!writer_->finish())
        return failWriter();
    counters_.bytes = writer_->byteCount();
    return true;
}

bool AmrOutput::failWriter()
{
    std::string text = writer_->lastError();
    // Name the file people know, not our temporary one.
    for (size_t at = text.find(tempPath_); !tempPath_.empty() && at != std::string::npos; at = text.find(tempPath_))
        text.replace(at, tempPath_.size(), "\"" + finalPath_ + "\"");
    // Messages that mention "No space" or "full" are replaced by the usual disk-full sentence.
    if (text.find("No space") != std::string::npos || text.find("full") != std::string::npos)
        return control_.fail("Cannot write " + describeWriteError(finalPath_, ENOSPC));
    return control_.fail(text);
}

} // namespace zemlo::media::transcoding
