#pragma once
// TAVProbe opens a media file, reads its container and stream parameters, and closes it again.
// One object probes one file at a time; it is not shared between threads.

#include "media/records.h"

struct AVFormatContext;

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo::media {

// "hh:mm:ss.mmm" for microseconds (hours unbounded), "N/A" for a negative value.
std::string clockText(int64_t us);

enum class TProbeStreamType { Unknown = 0, Video, Audio, Subtitle, Data, Attachment };

// One stream of the probed file. Numbers are -1 (or 0 for rates) when the file does not say.
struct TProbeStream {
    int Index = -1;
    TProbeStreamType Type = TProbeStreamType::Unknown;
    std::string CodecName;     // e.g. "h264"
    std::string CodecLongName; // e.g. "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"
    std::string Profile;
    std::string CodecTag;      // fourcc text when the container stores one
    int64_t BitRate = -1;      // bits per second
    int64_t Duration = -1;     // microseconds
    std::string Language;
    bool Default = false;
    bool AttachedPicture = false; // cover art, not the file's video
    // video
    int Width = -1;
    int Height = -1;
    std::string PixelFormat;
    double FrameRate = 0;      // frames per second
    int SampleAspectNum = 0, SampleAspectDen = 0;
    int DisplayAspectNum = 0, DisplayAspectDen = 0; // as stored, before the turn
    // How the pictures are shown upright: mirrored left to right first, then turned
    // counterclockwise by 0, 90, 180 or 270 degrees. Width and Height are as stored.
    int Rotation = 0;
    bool Mirrored = false;
    int ShownWidth() const { return Rotation % 180 ? Height : Width; }
    int ShownHeight() const { return Rotation % 180 ? Width : Height; }
    // audio
    int SampleRate = -1;
    int Channels = -1;
    std::string ChannelLayout;
    std::string SampleFormat;
};

const char* streamTypeName(TProbeStreamType type); // "video", "audio", ...

class TAVProbe {
public:
    // Opens the file, reads its streams and closes it. True when it holds at least one audio or
    // video stream; otherwise false with the reason in LastErrMsg. A forced demuxer name may be
    // given; empty means detect. The path is UTF-8.
    bool LoadFile(const std::string& path, const std::string& forcedFormat = {});

    // The same for a file the caller has opened (its demuxer found, streams not yet read);
    // fileSize is -1 for a pipe. The caller keeps the context.
    bool LoadOpened(AVFormatContext* fmt, const std::string& path, int64_t fileSize);

    // A file whose length FFmpeg can only guess is read to its end to measure it; this breaks
    // that off (the length is then unknown). Polled between packets.
    void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

    const std::string& FileName() const { return fileName_; }
    int64_t FileSize() const { return fileSize_; } // bytes; -1 before a successful load
    const TFileStreamInfo& StreamInfo() const { return info_; }
    int64_t Duration() const { return info_.Duration; } // microseconds, -1 unknown
    // The length was read from the packets because the file did not say it or only guessed it.
    bool DurationMeasured() const { return durationMeasured_; }
    const std::string& FormatName() const { return formatName_; }
    const std::string& FormatLongName() const { return formatLongName_; }
    const std::vector<TProbeStream>& Streams() const { return streams_; }
    // Index into Streams() of the stream a converter would pick, -1 when there is none.
    int BestVideoStream() const { return bestVideo_; }
    int BestAudioStream() const { return bestAudio_; }
    // The file ends before the data its own index points to (an interrupted copy or download).
    bool Truncated() const { return truncated_; }
    const std::string& Title() const { return title_; }

    // A multi-line description of the container and every stream; empty before a load. The texts
    // the file itself names (its path, title and language tags) go through `shown` when given,
    // e.g. to keep control characters in a title from reaching a terminal.
    std::string FileInfoText(const std::function<std::string(std::string_view)>& shown = {}) const;

    const std::string& LastErrMsg() const { return lastErrMsg_; }

private:
    void reset();
    bool fail(std::string message);
    bool describe(AVFormatContext* fmt, int64_t fileSize);

    std::string fileName_;
    int64_t fileSize_ = -1;
    TFileStreamInfo info_;
    std::string formatName_;
    std::string formatLongName_;
    std::string title_;
    std::vector<TProbeStream> streams_;
    int bestVideo_ = -1;
    int bestAudio_ = -1;
    bool truncated_ = false;
    int64_t indexedSize_ = 0;
    bool durationMeasured_ = false;
    std::function<bool()> stop_;
    bool loaded_ = false;
    std::string lastErrMsg_;
};

} // namespace zemlo::media
