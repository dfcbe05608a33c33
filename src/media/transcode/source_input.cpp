#include "media/transcode/conversion.h"

// Opening the source, with the interrupt that lets a stop break off a stalled read, the trim's
// seek and the check that the source was read whole.

namespace zemlo::media::transcoding {

bool Transcoder::prepare()
{
    finalPath_ = out_.FileName;
    if (finalPath_.empty())
        return fail("No output file is set for " + req_.input.FileName + ".");
    if (samePath(finalPath_, req_.input.FileName))
        return fail("The output file is the source file itself: " + finalPath_ +
                    ". Choose another output name or folder.");
    std::string notAFile;
    if (!isRegularSource(req_.input.FileName, &notAFile))
        return fail(notAFile);
    return true;
}

int Transcoder::interruptCallback(void* opaque)
{
    return static_cast<Transcoder*>(opaque)->stopRequested() ? 1 : 0;
}

// Reading a damaged source gives codes that say little to people ("Cannot allocate memory"
// for a bogus size field); say what they mean here.
std::string Transcoder::sourceErrorText(int ret)
{
    if (ret == AVERROR(ENOMEM) || ret == AVERROR_INVALIDDATA || ret == AVERROR_PATCHWELCOME ||
        ret == AVERROR_BUG || ret == AVERROR(EINVAL))
        return "the file is damaged or of an unsupported kind (" + avErrorText(ret) + ")";
    return avErrorText(ret);
}

bool Transcoder::openInput()
{
    const std::string& path = req_.input.FileName;
    const AVInputFormat* forced = nullptr;
    if (!req_.input.FileFormat.empty())
        forced = av_find_input_format(req_.input.FileFormat.c_str());
    AVFormatContext* ic = avformat_alloc_context();
    ic->interrupt_callback = {&Transcoder::interruptCallback, this};
    // Always the file protocol: a local name like "concat:a|b" or "pipe:0" is a file name.
    const std::string url = "file:" + path;
    int ret = avformat_open_input(&ic, url.c_str(), forced, nullptr);
    if (ret < 0)
        return fail("Cannot open the source file \"" + path + "\": " + sourceErrorText(ret));
    in_.reset(ic);
    ret = avformat_find_stream_info(ic, nullptr);
    if (ret < 0)
        return fail("Cannot read the streams of \"" + path + "\": " + sourceErrorText(ret));
    startUs_ = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    totalUs_ = ic->duration != AV_NOPTS_VALUE ? std::max<int64_t>(0, ic->duration) : 0;
    // A length guessed from the bit rate is no promise to hold the source to.
    durationDeclared_ = totalUs_ > 0 && ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    if (lengthNeedsMeasuring(ic))
        measureSourceLength();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        sourceSize_ = st.st_size;
    return true;
}

// A length the file does not store, or only guesses, is read from its packets for the
// progress; when that fails the total stays unknown and the host shows the time converted.
void Transcoder::measureSourceLength()
{
    const MeasuredLength measured =
        measureFileLength(req_.input.FileName, in_->iformat, [this] { return stopRequested(); });
    totalUs_ = std::max<int64_t>(0, measured.durationUs);
    if (totalUs_ > 0)
        log(kLogInfo, "\"" + req_.input.FileName + "\" does not store its length; read to its end, it lasts " +
                          secondsText(totalUs_) + ".");
}

// The part of the source to convert. The reader goes to the key frame before its start (a
// little before, so that sound decoders have a frame to settle on); the decoding stages drop
// what lies outside it.
bool Transcoder::setUpTrim()
{
    if (out_.TimeStart < -1 || out_.TimeLength == 0 || out_.TimeLength < -1)
        return fail("Cannot convert part of \"" + req_.input.FileName +
                    "\": the start must not be negative and the length must be more than 0.");
    trimStartUs_ = std::max<int64_t>(0, out_.TimeStart);
    trimLengthUs_ = out_.TimeLength;
    if (trimStartUs_ == 0)
        return true;
    if (durationDeclared_ && trimStartUs_ >= totalUs_)
        return fail("Cannot convert \"" + req_.input.FileName + "\" from " + secondsText(trimStartUs_) +
                    ": the source ends at " + secondsText(totalUs_) + ".");
    static constexpr int64_t kPrerollUs = AV_TIME_BASE / 10;
    const int64_t target = std::max(startUs_, sat_add(startUs_, trimStartUs_ - kPrerollUs));
    const int ret = avformat_seek_file(in_.get(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
    if (ret < 0)
        log(kLogWarning, "Cannot seek in \"" + req_.input.FileName + "\" (" + avErrorText(ret) +
                             "); it is read from its beginning up to " + secondsText(trimStartUs_) + ".");
    return true;
}

// How much output the conversion makes: the source's length, or the trim's part of it;
// 0 when not known.
int64_t Transcoder::keptUs() const
{
    const int64_t rest = totalUs_ > 0 ? std::max<int64_t>(0, totalUs_ - trimStartUs_) : 0;
    if (trimLengthUs_ > 0)
        return rest > 0 ? std::min(rest, trimLengthUs_) : trimLengthUs_;
    return rest;
}

// Three significant digits, for lengths of a fraction of a picture.
std::string Transcoder::shortSecondsText(int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", double(us) / AV_TIME_BASE);
    return text;
}

std::string Transcoder::secondsText(int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(us) / AV_TIME_BASE);
    return text;
}

int64_t Transcoder::sat_add(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// A source cut short (a partial download, a file truncated while we read it) must not pass
// for a complete conversion.
bool Transcoder::checkSourceComplete()
{
    struct stat st {};
    if (sourceSize_ > 0 && ::stat(req_.input.FileName.c_str(), &st) == 0 && st.st_size < sourceSize_)
        return fail("\"" + req_.input.FileName + "\" became shorter while it was converted (" +
                    std::to_string(st.st_size) + " of " + std::to_string(sourceSize_) +
                    " bytes); the output would be incomplete.");
    if (!durationDeclared_)
        return true;
    // Only the streams converted are read: a longer stream left out must not count.
    int64_t declaredUs = totalUs_;
    int64_t streamsUs = 0;
    bool streamsKnown = true;
    for (const StreamPath* path : {&video_, &audio_}) {
        if (path->inIndex < 0)
            continue;
        const AVStream* st = path->inStream;
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) {
            streamsKnown = false;
            continue;
        }
        const int64_t startUs =
            st->start_time != AV_NOPTS_VALUE ? av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q) : startUs_;
        streamsUs = std::max(streamsUs, sat_add(av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q),
                                                startUs - startUs_));
    }
    if (streamsKnown && streamsUs > 0)
        declaredUs = std::min(declaredUs, streamsUs);
    // A trim that ends early stops the reading there.
    if (trimLengthUs_ > 0)
        declaredUs = std::min(declaredUs, sat_add(trimStartUs_, trimLengthUs_));
    const int64_t slackUs = std::max<int64_t>(int64_t(1.5 * AV_TIME_BASE), declaredUs / 20);
    if (reachedUs_ < declaredUs - slackUs)
        return fail("\"" + req_.input.FileName + "\" is damaged or incomplete: its data ends at " +
                    std::to_string(reachedUs_ / AV_TIME_BASE) + " s of the " +
                    std::to_string(declaredUs / AV_TIME_BASE) + " s it declares.");
    return true;
}

} // namespace zemlo::media::transcoding
