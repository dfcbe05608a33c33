#include "media/transcode/conversion.h"

// AMR-NB sound goes through the bridge, which writes the whole file itself.

namespace zemlo::media::transcoding {

bool Transcoder::openAmrBridge()
{
    const int bitrate = out_.AudioBitrate > 0 ? out_.AudioBitrate : 0;
    if (!temp_.reserve(finalPath_, &error_))
        return false;
    amr_ = std::make_unique<AmrNbWriter>();
    if (!amr_->open(temp_.tempPath(), bitrate))
        return fail(amr_->lastError());
    log(kLogInfo, "AMR-NB at " + std::to_string(amr_->bitRate()) + " bit/s.");
    return true;
}

bool Transcoder::writeAmr(const AVFrame* frame)
{
    const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
    if (!amr_->write(samples, size_t(frame->nb_samples)))
        return failAmr();
    knownBytes_ = amr_->byteCount();
    audio_.lastOutUs = amr_->durationUs();
    wroteSomething_ = true;
    return true;
}

bool Transcoder::failAmr()
{
    std::string text = amr_->lastError();
    // Name the file people know, not our temporary one.
    for (size_t at = text.find(temp_.tempPath()); !temp_.tempPath().empty() && at != std::string::npos;
         at = text.find(temp_.tempPath()))
        text.replace(at, temp_.tempPath().size(), "\"" + finalPath_ + "\"");
    if (text.find("No space") != std::string::npos || text.find("full") != std::string::npos)
        return fail("Cannot write " + describeWriteError(finalPath_, ENOSPC));
    return fail(text);
}

} // namespace zemlo::media::transcoding
