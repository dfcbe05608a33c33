/*
 * Sends progress and preview pictures to the host's callbacks, each at most about once per
 * host-given interval, computing rates from the counters the stages update.
 */
#include "media/transcode/progress.h"

namespace zemlo::media::transcoding {

namespace {

std::chrono::milliseconds reportInterval(const TranscodeHooks& hooks)
{
    // Asked of the host on each call, so the interval can change during a run; 500 ms without the
    // hook.
    return std::chrono::milliseconds(hooks.progressIntervalMs ? hooks.progressIntervalMs() : 500);
}

} // namespace

void ProgressReporter::maybeReport()
{
    const auto now = Clock::now();
    // start() sets lastReport_, so the first report comes one full interval after the start.
    if (now - lastReport_ < reportInterval(hooks_))
        return;
    lastReport_ = now;
    report();
}

void ProgressReporter::report()
{
    if (!hooks_.progress)
        return;
    TProgressInfo info;
    info.TaskIndex = taskIndex_;
    info.FileIndex = 0;
    const int64_t pictures = counters_.picturesEncoded;
    info.FrameNumber = int(pictures);
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    // Averaged over the whole run: 1500 pictures in 60 seconds give 25.
    info.FPS = seconds > 0 ? int(double(pictures) / seconds) : 0;
    info.CurrentSize = counters_.bytes;
    info.CurrentDuration = counters_.outUs;
    info.TotalDuration = totalUs_;
    // Kilobits per second: 2000000 bytes over 10000000 us give 16000000 bits over 10 seconds,
    // which is 1600.
    info.BitRate = info.CurrentDuration > 0
                       ? float(info.CurrentSize * 8.0 / (info.CurrentDuration / 1e6) / 1000.0)
                       : 0.0f;
    info.Quality = quality_;
    hooks_.progress(info);
}

void Previewer::offer(const AVFrame& frame, AVRational timeBase)
{
    // Pictures already on the device are not brought back for a preview.
    if (!hooks_.preview || !hooks_.previewWanted || !hooks_.previewWanted() || frame.hw_frames_ctx)
        return;
    const auto now = Clock::now();
    // The first preview goes out at once; later ones wait for the interval.
    if (havePreviewed_ && now - last_ < reportInterval(hooks_))
        return;
    havePreviewed_ = true;
    last_ = now;
    TPreviewPicture picture;
    picture.TaskIndex = taskIndex_;
    picture.Width = frame.width;
    picture.Height = frame.height;
    // BGR0 uses four bytes per pixel, with rows packed tightly.
    picture.Stride = frame.width * 4;
    picture.PtsUs = av_rescale_q(frame.pts, timeBase, AV_TIME_BASE_Q);
    picture.Pixels.resize(size_t(picture.Stride) * frame.height);
    // The cached call takes over the old context and returns the one to use, keeping it while size
    // and format stay the same; ownership passes through release() and back.
    sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                    frame.width, frame.height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr));
    // Without a scaler this picture is skipped; the next offer tries again.
    if (!sws_)
        return;
    uint8_t* dst[4] = {picture.Pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {picture.Stride, 0, 0, 0};
    sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    hooks_.preview(std::move(picture));
}

} // namespace zemlo::media::transcoding
