/*
 * Checks a path with std::filesystem, opens it through FFmpeg's file protocol and hands the
 * context to describe, which LoadOpened also uses for a context the caller opened. describe reads
 * the stream parameters, builds one TProbeStream per stream, picks the best video and audio,
 * compares the index's end with the file size and replaces a length FFmpeg only guessed with a
 * measured one. Every failure goes through fail, which clears all results but keeps the file name
 * and the message. FileInfoText turns the loaded state into text, with clockText, rateText and
 * kbps formatting the numbers.
 */
#include "media/av_probe.h"

#include "media/display_orientation.h"
#include "media/ffmpeg_util.h"
#include "media/measured_length.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace zemlo::media {

namespace {

// -1 for an unset or negative time; otherwise rescaled to microseconds, e.g. 90000 ticks in a
// 1/90000 time base become 1000000.
int64_t toMicroseconds(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || value < 0)
        return -1;
    return av_rescale_q(value, timeBase, AVRational{1, AV_TIME_BASE});
}

// Empty when the key is missing or its entry has no value, so callers test for empty and never for
// null.
std::string metadataValue(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

TProbeStreamType typeOf(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return TProbeStreamType::Video;
    case AVMEDIA_TYPE_AUDIO: return TProbeStreamType::Audio;
    case AVMEDIA_TYPE_SUBTITLE: return TProbeStreamType::Subtitle;
    case AVMEDIA_TYPE_DATA: return TProbeStreamType::Data;
    case AVMEDIA_TYPE_ATTACHMENT: return TProbeStreamType::Attachment;
    default: return TProbeStreamType::Unknown;
    }
}

// Copies what the codec parameters give into a TProbeStream; a field the file does not give keeps
// its default (-1, 0 or empty), e.g. a bit rate of 0 leaves BitRate at -1.
TProbeStream describeStream(AVFormatContext* fmt, AVStream* st)
{
    const AVCodecParameters* par = st->codecpar;
    TProbeStream s;
    s.Index = st->index;
    s.Type = typeOf(par->codec_type);
    s.CodecName = avcodec_get_name(par->codec_id);
    if (const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id); desc && desc->long_name)
        s.CodecLongName = desc->long_name;
    if (const char* profile = avcodec_profile_name(par->codec_id, par->profile))
        s.Profile = profile;
    if (par->codec_tag) {
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, par->codec_tag);
        s.CodecTag = tag;
    }
    if (par->bit_rate > 0)
        s.BitRate = par->bit_rate;
    s.Duration = toMicroseconds(st->duration, st->time_base);
    s.Language = metadataValue(st->metadata, "language");
    s.Default = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
    s.AttachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Width and Height are set together, so Width > 0 later also means Height is known.
        if (par->width > 0 && par->height > 0) {
            s.Width = par->width;
            s.Height = par->height;
        }
        if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)))
            s.PixelFormat = name;
        const AVRational rate = av_guess_frame_rate(fmt, st, nullptr);
        // A cover picture keeps FrameRate 0 even when FFmpeg guesses a rate for it.
        if (rate.num > 0 && rate.den > 0 && !s.AttachedPicture)
            s.FrameRate = av_q2d(rate);
        const Orientation orientation = Orientation::ofStream(st);
        s.Rotation = orientation.rotationDegrees();
        s.Mirrored = orientation.mirrored();
        // The display aspect is Width*SARnum : Height*SARden, reduced with both terms at most
        // 1048576; e.g. 720x576 with SAR 16:15 gives 11520:8640, reduced to 4:3. The products are
        // taken in 64 bits so large sizes do not overflow int.
        const AVRational sar = av_guess_sample_aspect_ratio(fmt, st, nullptr);
        if (sar.num > 0 && sar.den > 0) {
            s.SampleAspectNum = sar.num;
            s.SampleAspectDen = sar.den;
            if (s.Width > 0)
                av_reduce(&s.DisplayAspectNum, &s.DisplayAspectDen, int64_t(s.Width) * sar.num,
                          int64_t(s.Height) * sar.den, 1024 * 1024);
        }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (par->sample_rate > 0)
            s.SampleRate = par->sample_rate;
        // The layout text is kept only when describing it wrote something.
        if (par->ch_layout.nb_channels > 0) {
            s.Channels = par->ch_layout.nb_channels;
            char layout[128] = {};
            if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0)
                s.ChannelLayout = layout;
        }
        if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)))
            s.SampleFormat = name;
    }
    return s;
}

// The demuxer name of the file's first bytes alone (the name is left out, so an extension cannot
// pass a text file off as video). Used to tell a damaged media file from something else.
std::string sniffFormat(const std::string& path)
{
    // The buffer carries AVPROBE_PADDING_SIZE zero bytes past the data, as the probe requires;
    // gcount() is the number actually read, so a short or unreadable file probes fewer bytes, down
    // to none.
    constexpr int kProbeBytes = 4096;
    std::vector<unsigned char> buf(kProbeBytes + AVPROBE_PADDING_SIZE, 0);
    std::ifstream in(fs::path(path), std::ios::binary);
    in.read(reinterpret_cast<char*>(buf.data()), kProbeBytes);
    AVProbeData pd = {};
    pd.filename = "";
    pd.buf = buf.data();
    pd.buf_size = static_cast<int>(in.gcount());
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&pd, 1, &score);
    // A score under a quarter of AVPROBE_SCORE_MAX (under 25 of 100) counts as no match.
    if (!format || score < AVPROBE_SCORE_MAX / 4)
        return {};
    return format->long_name ? format->long_name : format->name;
}

// Bytes the file's own index says it needs; 0 when the container keeps no index.
int64_t indexedEnd(AVFormatContext* fmt)
{
    // The largest pos + size over every index entry of every stream; entries with a negative
    // position are skipped.
    int64_t end = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const int count = avformat_index_get_entries_count(st);
        for (int k = 0; k < count; ++k) {
            const AVIndexEntry* entry = avformat_index_get_entry(st, k);
            if (entry && entry->pos >= 0)
                end = std::max(end, entry->pos + entry->size);
        }
    }
    return end;
}

// FFmpeg's choice wins unless it is a cover picture; then the first non-cover video stream in file
// order is taken, and -1 when there is none.
int pickBestVideo(AVFormatContext* fmt)
{
    const int best = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && !(fmt->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return best;
    // A cover picture is not the video of the file.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

std::string rateText(double fps)
{
    char buf[32];
    if (fps == static_cast<int64_t>(fps))
        std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(fps));
    else
        std::snprintf(buf, sizeof buf, "%.3g", fps);
    return buf;
}

// Rounds to the nearest kb/s: 127500 gives "128 kb/s", 127499 gives "127 kb/s".
std::string kbps(int64_t bitRate) { return std::to_string((bitRate + 500) / 1000) + " kb/s"; }

} // namespace

// A value outside the listed ones also reaches "unknown".
const char* streamTypeName(TProbeStreamType type)
{
    switch (type) {
    case TProbeStreamType::Video: return "video";
    case TProbeStreamType::Audio: return "audio";
    case TProbeStreamType::Subtitle: return "subtitle";
    case TProbeStreamType::Data: return "data";
    case TProbeStreamType::Attachment: return "attachment";
    case TProbeStreamType::Unknown: break;
    }
    return "unknown";
}

// Returns every result to its not-loaded value; stop_ is left alone, so a stop check set once
// holds for every later load.
void TAVProbe::reset()
{
    fileName_.clear();
    fileSize_ = -1;
    info_ = TFileStreamInfo{};
    formatName_.clear();
    formatLongName_.clear();
    title_.clear();
    streams_.clear();
    bestVideo_ = -1;
    bestAudio_ = -1;
    truncated_ = false;
    indexedSize_ = 0;
    durationMeasured_ = false;
    loaded_ = false;
    lastErrMsg_.clear();
}

// The path survives the reset, so FileName() still names the file that failed; it always returns
// false so callers can write return fail(...).
bool TAVProbe::fail(std::string message)
{
    const std::string path = fileName_;
    reset();
    fileName_ = path;
    lastErrMsg_ = std::move(message);
    return false;
}

// The checks run in order: empty name, existence, folder, regular file, size, empty file, forced
// format, then opening; the first that fails sets the message.
bool TAVProbe::LoadFile(const std::string& path, const std::string& forcedFormat)
{
    reset();
    fileName_ = path;
    if (path.empty())
        return fail("No file name given");

    std::error_code ec;
    const fs::path fsPath(path);
    // With an error code given, status does not throw; a status it could not read is not counted
    // as existing, so that case also reports "File not found".
    const fs::file_status status = fs::status(fsPath, ec);
    if (!fs::exists(status))
        return fail("File not found: " + path);
    if (fs::is_directory(status))
        return fail("Not a file but a folder: " + path);
    if (!fs::is_regular_file(status))
        return fail("Not a regular file: " + path);
    const uintmax_t size = fs::file_size(fsPath, ec);
    if (ec)
        return fail("Cannot read " + path + ": " + ec.message());
    if (size == 0)
        return fail("File is empty (0 bytes): " + path);

    const AVInputFormat* forced = nullptr;
    if (!forcedFormat.empty()) {
        forced = av_find_input_format(forcedFormat.c_str());
        if (!forced)
            return fail("Unknown input format \"" + forcedFormat + "\" for " + path);
    }

    // Always through the file protocol: a local name such as "http:x" or "concat:a|b" must not be
    // taken for a URL.
    const std::string url = "file:" + path;
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, url.c_str(), forced, nullptr);
    InputFormatPtr opened(raw);
    if (err < 0) {
        // Invalid data is split by sniffing the first bytes: a recognised format means a damaged
        // file of that kind, none means it is not media at all.
        if (err == AVERROR_INVALIDDATA) {
            const std::string looksLike = sniffFormat(path);
            if (!looksLike.empty())
                return fail("File is damaged or truncated: " + path + " starts as " + looksLike +
                            " but cannot be read (" + avErrorText(err) + ")");
            return fail("Not a media file (format not recognised): " + path);
        }
        if (err == AVERROR(EACCES))
            return fail("Cannot read " + path + ": permission denied");
        return fail("Cannot open " + path + ": " + avErrorText(err));
    }
    // The size measured above becomes the file size that truncation is judged against.
    return describe(opened.get(), static_cast<int64_t>(size));
}

// describe neither frees nor closes fmt here; the caller's context stays with the caller.
bool TAVProbe::LoadOpened(AVFormatContext* fmt, const std::string& path, int64_t fileSize)
{
    reset();
    fileName_ = path;
    return describe(fmt, fileSize);
}

bool TAVProbe::describe(AVFormatContext* fmt, int64_t size)
{
    const std::string& path = fileName_;
    // One decoding thread per stream: probing decodes a few frames, and starting a pool of
    // threads per file costs more than that when many files are added at once.
    std::vector<AVDictionary*> streamOptions(fmt->nb_streams, nullptr);
    for (AVDictionary*& options : streamOptions)
        av_dict_set(&options, "threads", "1", 0);
    const int err = avformat_find_stream_info(fmt, streamOptions.empty() ? nullptr : streamOptions.data());
    // The dictionaries are freed whether or not reading the streams succeeded.
    for (AVDictionary*& options : streamOptions)
        av_dict_free(&options);
    if (err < 0)
        return fail("Cannot read the streams of " + path + ": " + avErrorText(err));

    fileSize_ = size;
    formatName_ = fmt->iformat->name ? fmt->iformat->name : "";
    formatLongName_ = fmt->iformat->long_name ? fmt->iformat->long_name : formatName_;
    title_ = metadataValue(fmt->metadata, "title");
    // streams_ is filled in stream order, so a stream index is also its position in streams_,
    // which bestVideo_ and bestAudio_ rely on.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        streams_.push_back(describeStream(fmt, fmt->streams[i]));

    bestVideo_ = pickBestVideo(fmt);
    bestAudio_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // av_find_best_stream returns a negative error code when nothing fits; any such code is turned
    // into -1.
    if (bestAudio_ < 0)
        bestAudio_ = -1;
    // Cover pictures are left out of the video count.
    for (const TProbeStream& s : streams_) {
        if (s.Type == TProbeStreamType::Video && !s.AttachedPicture)
            ++info_.VideoStreamCount;
        else if (s.Type == TProbeStreamType::Audio)
            ++info_.AudioStreamCount;
    }
    if (bestVideo_ < 0 && bestAudio_ < 0)
        return fail("No audio or video stream in " + path);

    const int64_t needed = indexedEnd(fmt);
    // Only judged when the size is known (LoadOpened may pass -1); e.g. an index reaching byte
    // 10000000 in a 6000000-byte file marks it truncated.
    truncated_ = fileSize_ >= 0 && needed > fileSize_;
    indexedSize_ = needed;

    const bool guessed = lengthNeedsMeasuring(fmt);
    // The container's length first; if it has none, the longest stream length, staying -1 when no
    // stream has one.
    int64_t duration = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 ? fmt->duration : -1;
    if (duration < 0)
        for (const TProbeStream& s : streams_)
            duration = std::max(duration, s.Duration);
    if (guessed) {
        // A guess from the bit rate can be off by a factor of a hundred (a raw MPEG stream whose
        // header gives the largest rate there is), so it is never shown as the length.
        const MeasuredLength measured = measureLength(fmt, stop_);
        // A guessed length is replaced even when measuring yields nothing, and it only counts as
        // measured when positive; every stream but a cover gets its measured length or -1.
        duration = measured.durationUs;
        durationMeasured_ = measured.durationUs > 0;
        for (TProbeStream& s : streams_) {
            const size_t i = size_t(s.Index);
            if (!s.AttachedPicture)
                s.Duration = i < measured.streamsUs.size() && measured.streamsUs[i] > 0 ? measured.streamsUs[i] : -1;
        }
    }
    info_.Duration = duration;
    info_.StartTime = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : -1;
    info_.BitRate = fmt->bit_rate > 0 ? fmt->bit_rate : -1;
    info_.FormatName = formatName_;
    if (bestVideo_ >= 0) {
        const TProbeStream& v = streams_[bestVideo_];
        // The shown size, after a quarter turn swaps width and height.
        info_.Width = v.ShownWidth();
        info_.Height = v.ShownHeight();
        info_.FrameRate = v.FrameRate > 0 ? v.FrameRate : -1;
    }
    if (bestAudio_ >= 0) {
        const TProbeStream& a = streams_[bestAudio_];
        info_.SampleRate = a.SampleRate;
        info_.Channels = a.Channels;
    }

    loaded_ = true;
    return true;
}

std::string TAVProbe::FileInfoText(const std::function<std::string(std::string_view)>& shown) const
{
    if (!loaded_)
        return {};
    // Texts taken from the file go through shown when one is given, and are used unchanged
    // otherwise.
    const auto named = [&](const std::string& value) { return shown ? shown(value) : value; };
    std::string text;
    char buf[256];
    text += "File: " + named(fileName_) + "\n";
    // MB here is bytes / 1048576, e.g. 5242880 bytes print as 5.00 MB.
    std::snprintf(buf, sizeof buf, "Size: %" PRId64 " bytes (%.2f MB)\n", fileSize_, fileSize_ / 1048576.0);
    text += buf;
    text += "Format: " + formatName_ + " (" + formatLongName_ + ")\n";
    if (!title_.empty())
        text += "Title: " + named(title_) + "\n";
    text += "Duration: " + clockText(info_.Duration);
    if (durationMeasured_)
        text += " (measured)";
    if (info_.StartTime >= 0) {
        std::snprintf(buf, sizeof buf, ", start: %.6f s", info_.StartTime / 1e6);
        text += buf;
    }
    if (info_.BitRate > 0)
        text += ", bit rate: " + kbps(info_.BitRate);
    text += "\n";

    for (const TProbeStream& s : streams_) {
        text += "Stream #" + std::to_string(s.Index) + " " + streamTypeName(s.Type) + ": " + s.CodecName;
        if (!s.Profile.empty())
            text += " (" + s.Profile + ")";
        // A tag containing '[' is left out of the text.
        if (!s.CodecTag.empty() && s.CodecTag.find('[') == std::string::npos)
            text += " [" + s.CodecTag + "]";
        if (s.Type == TProbeStreamType::Video) {
            if (!s.PixelFormat.empty())
                text += ", " + s.PixelFormat;
            if (s.Width > 0)
                text += ", " + std::to_string(s.Width) + "x" + std::to_string(s.Height);
            if (s.SampleAspectNum > 0)
                text += " [SAR " + std::to_string(s.SampleAspectNum) + ":" + std::to_string(s.SampleAspectDen) +
                        " DAR " + std::to_string(s.DisplayAspectNum) + ":" + std::to_string(s.DisplayAspectDen) + "]";
            // Printed only for a stream with a known size; e.g. 1920x1080 turned 90 degrees is
            // shown 1080x1920.
            if (s.Width > 0 && (s.Rotation || s.Mirrored))
                text += ", shown " + std::to_string(s.ShownWidth()) + "x" + std::to_string(s.ShownHeight()) +
                        (s.Mirrored ? " mirrored" : "") +
                        (s.Rotation ? " turned " + std::to_string(s.Rotation) + "° counterclockwise" : "");
            if (s.FrameRate > 0)
                text += ", " + rateText(s.FrameRate) + " fps";
            if (s.AttachedPicture)
                text += ", attached picture";
        } else if (s.Type == TProbeStreamType::Audio) {
            if (s.SampleRate > 0)
                text += ", " + std::to_string(s.SampleRate) + " Hz";
            if (s.Channels > 0)
                text += ", " + std::to_string(s.Channels) + (s.Channels == 1 ? " channel" : " channels");
            if (!s.ChannelLayout.empty())
                text += " (" + s.ChannelLayout + ")";
            if (!s.SampleFormat.empty())
                text += ", " + s.SampleFormat;
        }
        if (s.BitRate > 0)
            text += ", " + kbps(s.BitRate);
        if (s.Duration >= 0)
            text += ", duration " + clockText(s.Duration);
        // The language tag "und" is not printed.
        if (!s.Language.empty() && s.Language != "und")
            text += ", language " + named(s.Language);
        if (s.Default)
            text += " (default)";
        text += "\n";
    }
    if (truncated_) {
        std::snprintf(buf, sizeof buf,
                      "Warning: the file is truncated: its index needs %" PRId64 " bytes, %" PRId64 " are present\n",
                      indexedSize_, fileSize_);
        text += buf;
    }
    return text;
}

// Example: 3725123456 us is 3725123 ms (the remainder 456 rounds down), printed as 01:02:05.123;
// hours are not wrapped at 24.
std::string clockText(int64_t us)
{
    if (us < 0)
        return "N/A";
    // Rounded without adding first: a duration near the largest value must not wrap.
    const int64_t ms = us / 1000 + (us % 1000 >= 500 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buf;
}

} // namespace zemlo::media
