#pragma once
// Sources in the shapes that cameras, phones and TV recordings write: HDR10 and HLG HEVC, 10-bit
// 4:2:2 H.264, true interlaced PAL and NTSC, and interlaced pictures in a stream that says it is
// progressive. One second each, made by the ffmpeg program on first use.

#include "support/fixtures.h"

#include <filesystem>
#include <string>

namespace zemlo::test {

inline std::string toneClipArgs(const char* transfer, const char* extra)
{
    return std::string("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=1 -c:v libx265 -pix_fmt yuv420p10le "
                       "-x265-params 'log-level=error:colorprim=bt2020:transfer=") +
           transfer + ":colormatrix=bt2020nc" + extra + "' -tag:v hvc1 -c:a aac -shortest";
}

// BT.2020 PQ with a mastering display of 1000 cd/m2 and light levels 1000/400.
inline std::filesystem::path hdr10Clip()
{
    return makeFixture("shape_hdr10_hevc10.mp4",
                       toneClipArgs("smpte2084", ":hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                                                 "WP(15635,16450)L(10000000,1):max-cll=1000,400"));
}

inline std::filesystem::path hlgClip()
{
    return makeFixture("shape_hlg_hevc10.mp4", toneClipArgs("arib-std-b67", ""));
}

inline std::filesystem::path deep422Clip()
{
    return makeFixture("shape_h264_422p10.mp4",
                       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=1 -c:v libx264 -preset ultrafast "
                       "-pix_fmt yuv422p10le -c:a aac -shortest");
}

// Fields 1/50 s apart woven into frames, coded as interlaced MPEG-2: top field first.
inline std::filesystem::path pal25iClip()
{
    return makeFixture("shape_pal25i.mpg",
                       "-f lavfi -i testsrc2=size=720x576:rate=50:duration=1 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=1 -vf tinterlace=interleave_top,fieldorder=tff "
                       "-pix_fmt yuv420p -c:v mpeg2video -b:v 3M -flags +ildct+ilme -top 1 -c:a mp2 -shortest");
}

// 29.97i, bottom field first.
inline std::filesystem::path ntsc30iClip()
{
    return makeFixture("shape_ntsc30i.mpg",
                       "-f lavfi -i testsrc2=size=720x480:rate=60000/1001:duration=1 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=1 "
                       "-vf tinterlace=interleave_bottom,fieldorder=bff -pix_fmt yuv420p -c:v mpeg2video -b:v 3M -flags +ildct+ilme "
                       "-top 0 -c:a mp2 -shortest");
}

// Interlaced pictures coded as progressive ones: nothing but the pictures shows the combing.
inline std::filesystem::path combedProgressiveClip()
{
    return makeFixture("shape_combed_progressive.mp4",
                       "-f lavfi -i testsrc2=size=352x288:rate=50:duration=1 -vf tinterlace=interleave_top "
                       "-c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -an");
}

} // namespace zemlo::test
