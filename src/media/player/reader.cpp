// The session's control thread: opens and probes the file, starts the decoders and the renderer,
// then reads packets and carries out seeks until the session ends, and ends the others.

#include "media/av_probe.h"
#include "media/player/session.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <tuple>

namespace zemlo::media::player {

namespace {

int interruptOf(void* session) { return static_cast<Session*>(session)->quit.load() ? 1 : 0; }

// Opens the file through an interruptible source; the demuxer is found, the streams are not read.
bool openFormat(Session& s, std::unique_ptr<PolledFile>& source, InputFormatPtr& format, std::string& error)
{
    if (s.path.empty()) {
        error = "No file name given";
        return false;
    }
    source = std::make_unique<PolledFile>(s.path, &s.quit);
    if (!source->io()) {
        const int err = source->error();
        error = err == AVERROR(ENOENT)   ? "File not found: " + s.path
                : err == AVERROR(EISDIR) ? "Not a file but a folder: " + s.path
                                         : "Cannot open " + s.path + ": " + avErrorText(err);
        return false;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error = "Cannot open " + s.path + ": out of memory";
        return false;
    }
    raw->pb = source->io();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The demuxer's own waits see a stop too, not only the reads.
    raw->interrupt_callback = {&interruptOf, &s};
    // The name still tells the demuxer what to expect from its extension.
    const int err = avformat_open_input(&raw, s.path.c_str(), nullptr, nullptr);
    format.reset(raw);
    if (err < 0) {
        error = err == AVERROR_INVALIDDATA ? "Not a media file (format not recognised): " + s.path
                                           : "Cannot open " + s.path + ": " + avErrorText(err);
        return false;
    }
    return true;
}

bool openDecoder(StreamState& st, AVFormatContext* fmt, int index, std::string& error)
{
    st.index = index;
    st.stream = fmt->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(st.stream->codecpar->codec_id);
    if (!decoder) {
        error = std::string("no decoder for ") + avcodec_get_name(st.stream->codecpar->codec_id);
        st.index = -1;
        return false;
    }
    st.codec.reset(avcodec_alloc_context3(decoder));
    int err = st.codec ? avcodec_parameters_to_context(st.codec.get(), st.stream->codecpar) : AVERROR(ENOMEM);
    if (err >= 0) {
        st.codec->pkt_timebase = st.stream->time_base;
        st.codec->thread_count = 0; // as many as the machine has
        err = avcodec_open2(st.codec.get(), decoder, nullptr);
    }
    if (err < 0) {
        error = std::string("cannot open the ") + decoder->name + " decoder: " + avErrorText(err);
        st.codec.reset();
        st.index = -1;
        return false;
    }
    return true;
}

// The largest size of the picture's shape that fits the render box; the native display size
// when there is no box.
void fitPicture(int width, int height, AVRational sar, int boxWidth, int boxHeight, int& outWidth, int& outHeight)
{
    double displayWidth = width;
    if (sar.num > 0 && sar.den > 0)
        displayWidth = width * av_q2d(sar);
    if (boxWidth <= 0 || boxHeight <= 0) {
        outWidth = static_cast<int>(std::lround(displayWidth));
        outHeight = height;
    } else {
        const double scale = std::min(boxWidth / displayWidth, static_cast<double>(boxHeight) / height);
        outWidth = static_cast<int>(std::lround(displayWidth * scale));
        outHeight = static_cast<int>(std::lround(height * scale));
    }
    outWidth = std::max(2, outWidth & ~1);
    outHeight = std::max(2, outHeight & ~1);
}

void fail(Session& s, const std::string& reason)
{
    if (s.quit)
        return; // stopped or replaced: nobody waits for this file any more
    deliver(s.hub, s.id, [reason, id = s.id](Hub& h) {
        {
            std::lock_guard lock(h.mutex);
            h.lastError = reason;
        }
        h.failed = id;
        callHandler(h, &Hub::onOpenFailed, reason);
    });
}

// Everything up to the first packet; false when the file cannot be played (reported unless the
// session was stopped meanwhile).
bool openSession(Session& s, int& frameWidth, int& frameHeight)
{
    std::string error;
    TAVProbe probe;
    {
        std::unique_ptr<PolledFile> probeSource;
        InputFormatPtr probeFormat;
        if (!openFormat(s, probeSource, probeFormat, error)) {
            fail(s, error);
            return false;
        }
        probe.SetStopCheck([&s] { return s.quit.load(); });
        if (!probe.LoadOpened(probeFormat.get(), s.path, probeSource->size())) {
            fail(s, probe.LastErrMsg());
            return false;
        }
    }
    // Probing may have read the whole file to measure it: playing starts on a fresh open.
    std::unique_ptr<PolledFile> source;
    InputFormatPtr format;
    int err = 0;
    if (!openFormat(s, source, format, error)) {
        fail(s, error);
        return false;
    }
    err = avformat_find_stream_info(format.get(), nullptr);
    if (err < 0) {
        fail(s, "Cannot open " + s.path + ": " + avErrorText(err));
        return false;
    }
    AVFormatContext* fmt = format.get();
    std::string videoError, audioError;
    if (probe.BestVideoStream() >= 0)
        openDecoder(s.video, fmt, probe.BestVideoStream(), videoError);
    if (probe.BestAudioStream() >= 0)
        openDecoder(s.audio, fmt, probe.BestAudioStream(), audioError);
    if (s.video.index < 0 && s.audio.index < 0) {
        fail(s, "Cannot play " + s.path + ": " + (videoError.empty() ? audioError : videoError));
        return false;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != s.video.index && static_cast<int>(i) != s.audio.index)
            fmt->streams[i]->discard = AVDISCARD_ALL;

    std::lock_guard info(s.infoMutex);
    s.startSec = fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(fmt->start_time) / AV_TIME_BASE : 0;
    s.durationUs = std::max<int64_t>(0, probe.Duration());
    s.fileInfoText = probe.FileInfoText();
    if (s.audio.index >= 0) {
        const AVCodecParameters* par = s.audio.stream->codecpar;
        const int rate = par->sample_rate > 0 ? par->sample_rate : 44100;
        const int channels = std::clamp(par->ch_layout.nb_channels, 1, 2);
        if (!s.audioOutput || !s.output.open(rate, channels, [&s](uint8_t* out, int length) { fillSound(s, out, length); })) {
            s.soundRate = rate;
            s.soundChannels = channels;
        } else {
            s.soundRate = s.output.rate();
            s.soundChannels = s.output.channels();
        }
    }
    AVRational sar{0, 1};
    if (s.video.index >= 0) {
        // Everything the host sees is upright: the size it is told and every picture.
        s.orientation = Orientation::ofStream(s.video.stream);
        std::tie(frameWidth, frameHeight) =
            s.orientation.shownSize(s.video.stream->codecpar->width, s.video.stream->codecpar->height);
        sar = av_guess_sample_aspect_ratio(fmt, s.video.stream, nullptr);
        if (s.orientation.swapsSides() && sar.num > 0 && sar.den > 0)
            sar = av_inv_q(sar);
        const AVRational rate = av_guess_frame_rate(fmt, s.video.stream, nullptr);
        if (rate.num > 0 && rate.den > 0)
            s.frameDuration = 1 / av_q2d(rate);
        fitPicture(frameWidth, frameHeight, sar, s.renderWidth, s.renderHeight, s.pictureWidth, s.pictureHeight);
    } else {
        s.pictureWidth = s.renderWidth > 0 ? s.renderWidth : 240;
        s.pictureHeight = s.renderHeight > 0 ? s.renderHeight : 145;
    }
    s.source = std::move(source);
    s.format = std::move(format);
    s.opened = true;
    return true;
}

PacketItem endOfFile(int serial) { return PacketItem{nullptr, serial}; }

void carryOutSeek(Session& s, int request, int64_t targetUs, int& serial, bool& atEnd)
{
    if (s.durationUs > 0)
        targetUs = std::min(targetUs, s.durationUs);
    const int64_t ts = targetUs + static_cast<int64_t>(s.startSec * AV_TIME_BASE);
    // Land on the key frame at or before the target; the decoders skip frames up to it.
    if (avformat_seek_file(s.format.get(), -1, INT64_MIN, ts, ts, 0) < 0)
        av_seek_frame(s.format.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
    serial = request;
    atEnd = false;
    const double target = static_cast<double>(targetUs) / 1e6;
    {
        // The serial and its target are one fact: whoever sees the one sees the other.
        std::lock_guard lock(s.mutex);
        s.serial = request;
        s.targetSec = target;
        s.pendingShow = request;
        s.serialNow = request;
        s.clock.set(target);
        s.clock.setPaused(s.paused);
        s.wake.notify_all();
    }
    // After the publication: a decoder that still takes an older packet now knows it is stale.
    for (StreamState* st : {&s.video, &s.audio})
        if (st->index >= 0)
            st->packets.dropBefore(request);
    s.pictures.dropBefore(request);
    s.sounds.dropBefore(request);
}

void readLoop(Session& s)
{
    int serial = 1;
    bool atEnd = false;
    while (!s.quit) {
        int request = 0;
        int64_t targetUs = 0;
        {
            std::lock_guard lock(s.mutex);
            if (s.requested != serial) {
                // Requests made before the newest one are overtaken by it.
                request = s.requested;
                targetUs = s.requestUs;
            }
        }
        if (request) {
            carryOutSeek(s, request, targetUs, serial, atEnd);
            continue;
        }
        const size_t v = s.video.index >= 0 ? s.video.packets.size() : SIZE_MAX;
        const size_t a = s.audio.index >= 0 ? s.audio.packets.size() : SIZE_MAX;
        const bool full = std::min(v, a) >= 30 || (v != SIZE_MAX && v >= 600) || (a != SIZE_MAX && a >= 600);
        if (atEnd || full) {
            std::unique_lock lock(s.mutex);
            s.wake.wait_for(lock, std::chrono::milliseconds(10),
                            [&] { return s.quit.load() || s.requested != serial; });
            continue;
        }
        std::shared_ptr<AVPacket> packet(makePacket().release(), PacketDeleter{});
        const int err = av_read_frame(s.format.get(), packet.get());
        if (err < 0) {
            if (err != AVERROR(EAGAIN) && !s.quit) {
                // The end, or a read error that ends the file as far as it can be played.
                for (StreamState* st : {&s.video, &s.audio})
                    if (st->index >= 0)
                        st->packets.push(endOfFile(serial));
                atEnd = true;
            }
            continue;
        }
        if (packet->stream_index == s.video.index)
            s.video.packets.push(PacketItem{std::move(packet), serial});
        else if (packet->stream_index == s.audio.index)
            s.audio.packets.push(PacketItem{std::move(packet), serial});
    }
}

} // namespace

void runControl(Session& s)
{
    int frameWidth = 0, frameHeight = 0;
    if (openSession(s, frameWidth, frameHeight)) {
        const int64_t durationUs = s.durationUs;
        // Before any picture: the host learns the file before it sees it.
        deliver(s.hub, s.id, [=](Hub& h) { callHandler(h, &Hub::onFileOpen, durationUs, frameWidth, frameHeight); });
        bool paused;
        {
            std::lock_guard lock(s.mutex);
            paused = s.paused;
            s.pausedForAudio = paused;
            s.clock.set(0);
            s.clock.setPaused(paused);
        }
        if (s.video.index >= 0)
            s.video.thread = std::thread([&s] { runVideoDecoder(s); });
        if (s.audio.index >= 0)
            s.audio.thread = std::thread([&s] { runAudioDecoder(s); });
        s.renderer = std::thread([&s] { runRenderer(s); });
        s.output.start();
        if (!paused)
            raiseState(s.hub, s.id, TPlayState::psPlay);
        readLoop(s);
    }
    s.requestQuit();
    for (std::thread* t : {&s.renderer, &s.video.thread, &s.audio.thread})
        if (t->joinable())
            t->join();
    s.output.close();
    AudioOutput::releaseThreadState();
    s.ended = true;
}

} // namespace zemlo::media::player
