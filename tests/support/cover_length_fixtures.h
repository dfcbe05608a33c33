#pragma once
// Sources whose cover picture or length is easily lost: audio files with an album picture, and
// streams whose container does not store how long they play.

#include "support/fixtures.h"

#include <filesystem>
#include <string>

namespace zemlo::test {

// Two seconds of sound with a 320x240 front cover ("mp3" with a JPEG picture in its ID3v2 tag,
// "m4a" with a PNG one) and a title tag.
inline std::filesystem::path coveredAudio(const std::string& ext)
{
    const bool mp3 = ext == "mp3";
    return makeFixture(std::string("covered.") + ext,
                       std::string("-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i testsrc=size=320x240:rate=1:duration=1 "
                                   "-map 0 -map 1 -metadata title=Tune -disposition:v attached_pic ") +
                           (mp3 ? "-c:a libmp3lame -c:v mjpeg -id3v2_version 3" : "-c:a aac -c:v png"));
}

struct UnstatedLength {
    const char* name;
    double seconds; // how long it really plays
    const char* ffmpegArgs;
};

// FFmpeg guesses a raw MPEG-1 stream's length from the rate its header gives (the largest there
// is for a variable rate: 0.014 s here), knows none for a raw MPEG-2 stream, and guesses a VBR
// MP3 without a header frame from its first frame's rate (3.6 s for 6 s).
inline const UnstatedLength kUnstatedLengths[] = {
    {"raw.m1v", 4.0, "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v mpeg1video -b:v 4M -f mpeg1video"},
    {"raw.m2v", 4.0, "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v mpeg2video -b:v 4M -f mpeg2video"},
    {"vbr_no_header.mp3", 6.0,
     "-f lavfi -i \"sine=frequency=440:duration=6,volume=enable='gt(t,1)':volume=0\" -c:a libmp3lame -q:a 0 "
     "-write_xing 0"},
};

inline std::filesystem::path unstatedLengthFile(const UnstatedLength& shape)
{
    return makeFixture(shape.name, shape.ffmpegArgs);
}

} // namespace zemlo::test
