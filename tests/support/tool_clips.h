#pragma once
// Sources and measures for the picture and sound tools: a letterboxed clip, a noisy clip with its
// clean original, a plain clip to draw subtitles on, a quiet clip to bring to a loudness; and the
// ffmpeg program's own view of the outputs (picture size, PSNR against a reference, grey pixels
// of one frame, ebur128 loudness and true peak).

#include "support/fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zemlo::test {

// 320x176 pictures between black bars 32 pixels high, 4 s; the first second nearly black, so
// that a crop judged on it alone would eat into the picture.
inline std::filesystem::path letterboxClip()
{
    return makeFixture("tools_letterbox.mp4",
                       "-f lavfi -i testsrc2=size=320x176:rate=25:duration=4 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000:duration=4 "
                       "-vf \"eq=brightness='if(lt(t,1),-0.9,0)':eval=frame,pad=320:240:0:32:black\" "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Still colour bars, so that what changes from picture to picture is the noise alone.
inline std::filesystem::path cleanClip()
{
    return makeFixture("tools_still_clean.mkv", "-f lavfi -i smptebars=size=320x240:rate=25:duration=2 -c:v ffv1 "
                                          "-pix_fmt yuv420p");
}

// The clean clip with grain that changes in every picture, stored losslessly.
inline std::filesystem::path noisyClip()
{
    return makeFixture("tools_still_noisy.mkv", "-f lavfi -i smptebars=size=320x240:rate=25:duration=2 "
                                          "-vf noise=alls=20:allf=t -c:v ffv1 -pix_fmt yuv420p");
}

// The mean difference of luma between one picture and the next (signalstats' YDIF): on a still
// picture, the noise.
inline double temporalNoise(const std::filesystem::path& file)
{
    const CommandResult r = runCommand("ffmpeg -hide_banner -nostats -i " + shellQuote(file.string()) +
                                       " -vf signalstats,metadata=print:key=lavfi.signalstats.YDIF:file=- -f null - "
                                       "2>/dev/null | awk -F= '/YDIF/ { s += $2; n++ } END { if (n) print s / n }'");
    return r.output.empty() ? -1 : std::atof(r.output.c_str());
}

// One flat colour, 4 s, with sound.
inline std::filesystem::path plainClip()
{
    return makeFixture("tools_plain.mp4", "-f lavfi -i color=c=0x204060:size=320x240:rate=25:duration=4 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=4 -c:v libx264 "
                                          "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Quiet pink noise, 4 s at about -38 LUFS and then 4 s some 10 LU louder, over a picture.
inline std::filesystem::path quietClip()
{
    return makeFixture("tools_quiet.mp4",
                       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 -f lavfi -i "
                       "anoisesrc=color=pink:amplitude=0.03:sample_rate=48000:duration=8 "
                       "-af \"volume='if(lt(t,4),1,3)':eval=frame,pan=stereo|c0=c0|c1=c0\" -c:v libx264 "
                       "-preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k -shortest");
}

// A subtitle file beside nothing: one Chinese line from 1.5 s to 2.8 s.
inline void writeChineseSrt(const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out << "1\n00:00:01,500 --> 00:00:02,800\n你好，世界！字幕测试\n\n";
}

inline std::string pictureSize(const std::filesystem::path& file)
{
    const CommandResult r = runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                       "-of csv=s=x:p=0 " +
                                       shellQuote(file.string()));
    std::string size = r.output;
    while (!size.empty() && (size.back() == '\n' || size.back() == '\r'))
        size.pop_back();
    return size;
}

// The average PSNR of `file`'s pictures against `reference`'s, frame for frame.
inline double psnrAgainst(const std::filesystem::path& file, const std::filesystem::path& reference)
{
    const CommandResult r = runCommand("ffmpeg -hide_banner -nostats -i " + shellQuote(file.string()) + " -i " +
                                       shellQuote(reference.string()) +
                                       " -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    const size_t colon = r.output.find(':');
    return colon == std::string::npos ? -1 : std::atof(r.output.c_str() + colon + 1);
}

// The grey levels of the frame shown at `seconds`, row by row.
inline std::string greyFrame(const std::filesystem::path& file, double seconds)
{
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    return runCommand("ffmpeg -hide_banner -loglevel error -i " + shellQuote(file.string()) + " -ss " + at +
                      " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null")
        .output;
}

// How many pixels of two frames differ by more than `by` grey levels; -1 when their sizes differ.
inline long differingPixels(const std::string& a, const std::string& b, int by = 40)
{
    if (a.size() != b.size() || a.empty())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > by;
    return n;
}

struct Loudness {
    double integrated = NAN; // LUFS
    double truePeak = NAN;   // dBTP
};

// ebur128's summary of the sound of `file`, with true peaks.
inline Loudness loudnessOf(const std::filesystem::path& file)
{
    const CommandResult r = runCommand("ffmpeg -hide_banner -nostats -i " + shellQuote(file.string()) +
                                       " -vn -af ebur128=peak=true -f null - 2>&1");
    Loudness l;
    const std::string& s = r.output;
    const size_t summary = s.rfind("Summary:");
    if (summary == std::string::npos)
        return l;
    const size_t i = s.find("I:", summary);
    const size_t peak = s.find("True peak:", summary);
    if (i != std::string::npos)
        l.integrated = std::atof(s.c_str() + i + 2);
    if (peak != std::string::npos) {
        const size_t p = s.find("Peak:", peak);
        if (p != std::string::npos)
            l.truePeak = std::atof(s.c_str() + p + 5);
    }
    return l;
}

} // namespace zemlo::test
