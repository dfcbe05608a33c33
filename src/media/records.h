#pragma once
// Records exchanged between the media pack and its host. Field names follow the host's usage;
// every field starts at the engine's initial value (numbers -1, texts empty).

#include "media/frame_size.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zemlo::media {

enum class TOptionTargetType { ttIgnore = 0, ttVCD = 1, ttSVCD = 2, ttDVD = 3 };
enum class TOptionNormType { ntAuto = 0, ntPAL = 1, ntNTSC = 2 };
// Whether interlaced pictures are made progressive: dmAuto when the source is interlaced (as its
// stream says or as its first pictures show) and the output is progressive.
enum class TDeinterlaceMode { dmAuto = 0, dmOn = 1, dmOff = 2 };
// The family of players a preset is made for, whose decoders limit the H.264 profile and level;
// pdAny for a file played on a computer.
enum class TPlaybackDevice { pdAny = 0, pdAppleHandheld, pdPsp, pdAppleTv, pdTablet, pdPhone, pdTv };

// The loudness of the kept part of a source as a measuring pass found it, for a second pass that
// brings it to a target. Loudness in LUFS, range in LU, true peak in dBTP.
struct TLoudnessMeasure {
    bool valid = false;
    double integrated = 0;
    double range = 0;
    double truePeak = 0;
    double threshold = 0;
};

// What the prober learns about a source. Durations are microseconds; -1 when unknown.
struct TFileStreamInfo {
    int64_t Duration = -1;
    int64_t StartTime = -1;
    int64_t BitRate = -1;
    std::string FormatName;
    int VideoStreamCount = 0;
    int AudioStreamCount = 0;
    int Width = -1;
    int Height = -1;
    double FrameRate = -1;
    int SampleRate = -1;
    int Channels = -1;
};

struct TInputOptions {
    std::string FileName;   // UTF-8 path
    std::string FileFormat; // forced demuxer name, empty: probe
    int64_t TimeStart = -1;
    int ProgramID = -1;
    std::string ExtOptions;
    int Tag = -1;
    void* Data = nullptr;
};

struct TOutputOptions {
    std::string FileName; // UTF-8 path
    std::string FileExt;
    std::string FileFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxDelay = -1;
    float MuxPreload = -1;
    std::string AudioCodec;
    std::string AudioPreset;
    bool DisableAudio = false;
    int AudioVolume = -1;
    int AudioChannels = -1;
    int AudioSampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitRateTolerance = -1;
    std::string AudioLanguage; // the host uses it as the slot marker
    int AudioSyncMethod = -1;
    std::string AudioTag;
    std::string VideoCodec;
    std::string VideoPreset;
    bool DisableVideo = false;
    std::string FrameRate;
    TFrameSize FrameSize;
    std::string FrameAspectRatio;
    int CropTop = -1;
    int CropBottom = -1;
    int CropLeft = -1;
    int CropRight = -1;
    // Crop to the picture inside the black bars, as found by sampling the source before the
    // conversion; the Crop fields then hold what was found. Crop numbers count pixels of the
    // picture as shown (turned upright).
    bool CropAuto = false;
    int Denoise = 0; // 0 none, 1 light, 2 medium, 3 strong
    // Subtitles drawn into the picture: the source's subtitle stream of this number (counting
    // subtitle streams only, from 0), or a subtitle file; -1 and empty: none.
    int BurnSubtitleStream = -1;
    std::string BurnSubtitleFile;
    std::string SubtitleFont; // fontconfig family for text subtitles without their own style
    double LoudnessTarget = 0; // LUFS; 0: the loudness is left as it is
    TLoudnessMeasure LoudnessMeasured;
    int GroupPictureSize = -1;
    int VideoBitrate = -1;
    int VideoQuality = -1; // constant quality in the encoder's own scale (crf); -1: by bit rate
    std::string HardwareDevice; // VAAPI render node to encode H.264/H.265 on; empty: software only
    int VideoMaxRate = -1;
    int VideoMinRate = -1;
    int VideoBitRateTolerance = -1;
    int VideoBufSize = -1;
    int VideoSyncMethod = -1;
    std::string VideoTag;
    std::string VideoFilters;
    TDeinterlaceMode Deinterlace = TDeinterlaceMode::dmAuto;
    TPlaybackDevice Device = TPlaybackDevice::pdAny;
    std::string VideoLanguage;
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool DisableSubtitle = false;
    // Container tags, stream language and title tags and chapters go to the output where its
    // muxer can store them.
    bool KeepMetadata = true;
    // Every audio stream of the source, each converted with the audio settings, and its subtitle
    // streams in the container's own subtitle format; otherwise only the best audio stream.
    bool AllStreams = false;
    bool InputSync = false;
    bool CopyTimestamp = false;
    int64_t TimeStart = -1;
    int64_t TimeLength = -1;
    TFileStreamInfo Info;
    TOptionTargetType TargetType = TOptionTargetType::ttIgnore;
    TOptionNormType NormType = TOptionNormType::ntAuto;
    int NormDefault = -1;
    bool CustomHook = false;
    bool Join = false;
    std::string ExtOptions;
    int Tag = -1;
    void* Data = nullptr;
};

struct TProgressInfo {
    int TaskIndex = -1;
    int FileIndex = -1;
    int FrameNumber = 0;
    int FPS = 0;
    float Quality = 0;
    float BitRate = 0;
    int64_t CurrentSize = 0;     // bytes
    int64_t CurrentDuration = 0; // microseconds
    int64_t TotalDuration = 0;   // microseconds
};

struct TTerminateInfo {
    int TaskIndex = -1; // negative: the whole batch has ended
    bool Finished = false;
    bool Exception = false;
    std::string ExceptionMsg;
    // The file actually written when Finished (it may differ from the name the host set: a name
    // that is a source of the batch or that another file took meanwhile gets "_<n>" added).
    std::string OutputFileName;
};

// The current picture of a running conversion, handed to the host while the engine's preview is
// on. Pixels are 32-bit B,G,R,X rows (QImage::Format_RGB32 on little-endian machines).
struct TPreviewPicture {
    int TaskIndex = -1;
    int Width = 0;
    int Height = 0;
    int Stride = 0; // bytes per row
    int64_t PtsUs = 0;
    std::vector<uint8_t> Pixels;
};

} // namespace zemlo::media
