#include "media/transcode/conversion.h"

// Reports to the host: progress and preview pictures.

namespace zemlo::media::transcoding {

int64_t Transcoder::bytesWritten() const
{
    if (outCtx_ && outCtx_->pb)
        return std::max<int64_t>(0, avio_tell(outCtx_->pb));
    return knownBytes_;
}

void Transcoder::maybeReportProgress()
{
    const int interval = hooks_.progressIntervalMs ? hooks_.progressIntervalMs() : 500;
    const auto now = Clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(interval))
        return;
    lastProgress_ = now;
    reportProgress();
}

void Transcoder::reportProgress()
{
    if (!hooks_.progress)
        return;
    TProgressInfo info;
    info.TaskIndex = req_.taskIndex;
    info.FileIndex = 0;
    info.FrameNumber = int(video_.framesEncoded);
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    info.FPS = seconds > 0 ? int(video_.framesEncoded / seconds) : 0;
    info.CurrentSize = bytesWritten();
    info.CurrentDuration = std::max(video_.lastOutUs.load(), audio_.lastOutUs.load());
    info.TotalDuration = keptUs();
    info.BitRate = info.CurrentDuration > 0
                       ? float(info.CurrentSize * 8.0 / (info.CurrentDuration / 1e6) / 1000.0)
                       : 0.0f;
    info.Quality = videoQuality_;
    hooks_.progress(info);
}

void Transcoder::maybePreview(const AVFrame* frame)
{
    // Pictures already on the device are not brought back for a preview.
    if (!hooks_.preview || !hooks_.previewWanted || !hooks_.previewWanted() || frame->hw_frames_ctx)
        return;
    const int interval = hooks_.progressIntervalMs ? hooks_.progressIntervalMs() : 500;
    const auto now = Clock::now();
    if (havePreviewed_ && now - lastPreview_ < std::chrono::milliseconds(interval))
        return;
    havePreviewed_ = true;
    lastPreview_ = now;
    TPreviewPicture picture;
    picture.TaskIndex = req_.taskIndex;
    picture.Width = frame->width;
    picture.Height = frame->height;
    picture.Stride = frame->width * 4;
    picture.PtsUs = av_rescale_q(frame->pts, video_.enc->time_base, AV_TIME_BASE_Q);
    picture.Pixels.resize(size_t(picture.Stride) * frame->height);
    previewSws_.reset(sws_getCachedContext(previewSws_.release(), frame->width, frame->height,
                                           AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_BGR0, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr));
    if (!previewSws_)
        return;
    uint8_t* dst[4] = {picture.Pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {picture.Stride, 0, 0, 0};
    sws_scale(previewSws_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    hooks_.preview(std::move(picture));
}

} // namespace zemlo::media::transcoding
