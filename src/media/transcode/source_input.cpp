#include "media/transcode/source_input.h"

#include "media/measured_length.h"
#include "media/source_file.h"
#include "media/temp_output.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

// Opening the source, with the interrupt that lets a stop break off a stalled read, the trim's
// seek and the check that the source was read whole.

namespace zemlo::media::transcoding {

bool SourceInput::open()
{
    return checkNames() && openInput() && setUpTrim();
}

bool SourceInput::checkNames()
{
    const std::string& output = req_.output.FileName;
    if (output.empty())
        return control_.fail("No output file is set for " + req_.input.FileName + ".");
    if (samePath(output, req_.input.FileName))
        return control_.fail("The output file is the source file itself: " + output +
                             ". Choose another output name or folder.");
    std::string notAFile;
    if (!isRegularSource(req_.input.FileName, &notAFile))
        return control_.fail(notAFile);
    return true;
}

// Reading a damaged source gives codes that say little to people ("Cannot allocate memory"
// for a bogus size field); say what they mean here.
std::string SourceInput::sourceErrorText(int ret)
{
    if (ret == AVERROR(ENOMEM) || ret == AVERROR_INVALIDDATA || ret == AVERROR_PATCHWELCOME ||
        ret == AVERROR_BUG || ret == AVERROR(EINVAL))
        return "the file is damaged or of an unsupported kind (" + avErrorText(ret) + ")";
    return avErrorText(ret);
}

bool SourceInput::openInput()
{
    const std::string& path = req_.input.FileName;
    const AVInputFormat* forced = nullptr;
    if (!req_.input.FileFormat.empty())
        forced = av_find_input_format(req_.input.FileFormat.c_str());
    AVFormatContext* ic = avformat_alloc_context();
    ic->interrupt_callback = {&interruptWhenStopped, &control_};
    // Always the file protocol: a local name like "concat:a|b" or "pipe:0" is a file name.
    const std::string url = "file:" + path;
    int ret = avformat_open_input(&ic, url.c_str(), forced, nullptr);
    if (ret < 0)
        return control_.fail("Cannot open the source file \"" + path + "\": " + sourceErrorText(ret));
    in_.reset(ic);
    ret = avformat_find_stream_info(ic, nullptr);
    if (ret < 0)
        return control_.fail("Cannot read the streams of \"" + path + "\": " + sourceErrorText(ret));
    timing_.startUs = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    totalUs_ = ic->duration != AV_NOPTS_VALUE ? std::max<int64_t>(0, ic->duration) : 0;
    // A length guessed from the bit rate is no promise to hold the source to.
    durationDeclared_ = totalUs_ > 0 && ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    if (lengthNeedsMeasuring(ic))
        measureSourceLength();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        sourceSize_ = st.st_size;
    routes_.assign(in_->nb_streams, Route{});
    return true;
}

// A length the file does not store, or only guesses, is read from its packets for the
// progress; when that fails the total stays unknown and the host shows the time converted.
void SourceInput::measureSourceLength()
{
    const MeasuredLength measured =
        measureFileLength(req_.input.FileName, in_->iformat, [this] { return control_.stopRequested(); });
    totalUs_ = std::max<int64_t>(0, measured.durationUs);
    if (totalUs_ > 0)
        control_.log(kLogInfo, "\"" + req_.input.FileName + "\" does not store its length; read to its end, it lasts " +
                                   secondsText(totalUs_) + ".");
}

// The part of the source to convert. The reader goes to the key frame before its start (a
// little before, so that sound decoders have a frame to settle on); the decoding stages drop
// what lies outside it.
bool SourceInput::setUpTrim()
{
    const TOutputOptions& out = req_.output;
    if (out.TimeStart < -1 || out.TimeLength == 0 || out.TimeLength < -1)
        return control_.fail("Cannot convert part of \"" + req_.input.FileName +
                             "\": the start must not be negative and the length must be more than 0.");
    timing_.trimStartUs = std::max<int64_t>(0, out.TimeStart);
    timing_.trimLengthUs = out.TimeLength;
    const int64_t trimStartUs = timing_.trimStartUs;
    if (trimStartUs == 0)
        return true;
    if (durationDeclared_ && trimStartUs >= totalUs_)
        return control_.fail("Cannot convert \"" + req_.input.FileName + "\" from " + secondsText(trimStartUs) +
                             ": the source ends at " + secondsText(totalUs_) + ".");
    static constexpr int64_t kPrerollUs = AV_TIME_BASE / 10;
    const int64_t startUs = timing_.startUs;
    const int64_t target = std::max(startUs, satAdd(startUs, trimStartUs - kPrerollUs));
    const int ret = avformat_seek_file(in_.get(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
    if (ret < 0)
        control_.log(kLogWarning, "Cannot seek in \"" + req_.input.FileName + "\" (" + avErrorText(ret) +
                                      "); it is read from its beginning up to " + secondsText(trimStartUs) + ".");
    return true;
}

int64_t SourceInput::keptUs() const
{
    const int64_t rest = totalUs_ > 0 ? std::max<int64_t>(0, totalUs_ - timing_.trimStartUs) : 0;
    if (timing_.trimLengthUs > 0)
        return rest > 0 ? std::min(rest, timing_.trimLengthUs) : timing_.trimLengthUs;
    return rest;
}

void SourceInput::route(int inIndex, StageQueue<PacketPtr>& queue, bool decoded)
{
    Route& route = routes_.at(size_t(inIndex));
    route.queue = &queue;
    route.decoded = decoded;
}

// Demuxers skip the data of discarded streams, so an audio-only output does not read the whole
// picture stream just to drop it.
void SourceInput::discardUnrouted()
{
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        if (!routes_[i].queue)
            in_->streams[i]->discard = AVDISCARD_ALL;
    }
}

// A source cut short (a partial download, a file truncated while we read it) must not pass
// for a complete conversion.
bool SourceInput::checkComplete(const std::vector<int>& convertedStreams)
{
    const std::string& name = req_.input.FileName;
    struct stat st {};
    if (sourceSize_ > 0 && ::stat(name.c_str(), &st) == 0 && st.st_size < sourceSize_)
        return control_.fail("\"" + name + "\" became shorter while it was converted (" +
                             std::to_string(st.st_size) + " of " + std::to_string(sourceSize_) +
                             " bytes); the output would be incomplete.");
    if (!durationDeclared_)
        return true;
    const int64_t sourceStartUs = timing_.startUs;
    int64_t declaredUs = totalUs_;
    int64_t streamsUs = 0;
    bool streamsKnown = true;
    for (const int index : convertedStreams) {
        const AVStream* stream = in_->streams[index];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) {
            streamsKnown = false;
            continue;
        }
        const int64_t startUs = stream->start_time != AV_NOPTS_VALUE
                                    ? av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q)
                                    : sourceStartUs;
        streamsUs = std::max(streamsUs, satAdd(av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q),
                                               startUs - sourceStartUs));
    }
    if (streamsKnown && streamsUs > 0)
        declaredUs = std::min(declaredUs, streamsUs);
    // A trim that ends early stops the reading there.
    if (timing_.trimLengthUs > 0)
        declaredUs = std::min(declaredUs, satAdd(timing_.trimStartUs, timing_.trimLengthUs));
    const int64_t slackUs = std::max<int64_t>(int64_t(1.5 * AV_TIME_BASE), declaredUs / 20);
    if (reachedUs_ < declaredUs - slackUs)
        return control_.fail("\"" + name + "\" is damaged or incomplete: its data ends at " +
                             std::to_string(reachedUs_ / AV_TIME_BASE) + " s of the " +
                             std::to_string(declaredUs / AV_TIME_BASE) + " s it declares.");
    return true;
}

} // namespace zemlo::media::transcoding
