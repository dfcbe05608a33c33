/*
 * Builds test clips whose track matrix turns or mirrors a four-colour picture, and reads back
 * which colour sits in each quarter of a file's frame or a decoded picture. orientedClipFile makes
 * the upright source first, then makes rotations by retagging it with ffmpeg and mirrors by
 * patching a copy's track header. Both quarter readers reduce a picture to four samples in reading
 * order named by colourLetter, so their strings compare directly with OrientedClip::shown.
 */
#include "support/oriented_clips.h"

#include "support/fixtures.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zemlo::test {

namespace {

// Red and lime blocks over blue and white, each 320x180, stacked into a 640x360 picture, with one
// second of stereo sine.
const char* const kQuarterSource =
    "-f lavfi -i \"color=c=red:s=320x180:r=25:d=1[a];color=c=lime:s=320x180:r=25:d=1[b];"
    "color=c=blue:s=320x180:r=25:d=1[c];color=c=white:s=320x180:r=25:d=1[d];"
    "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack\" "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 "
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest";

// Rewrites the matrix of the file's first track header, which holds the video: the only way to
// a mirrored matrix, as the ffmpeg program of this FFmpeg writes turns only. The matrix is
// FFmpeg's a b c d (each -1, 0 or 1), stored as 16.16 fixed point, big-endian.
void setTrackMatrix(const fs::path& file, std::array<int, 4> abcd)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    // The first occurrence of the type is taken as the video track's header; `at` points at the
    // type, four bytes after the box size.
    const size_t at = data.find("tkhd");
    if (at == std::string::npos)
        throw std::runtime_error("no track header in " + file.string());
    // Version 1 stores creation, modification and duration as 64-bit values, so the fields before
    // the matrix take 32 bytes instead of 20.
    const bool longTimes = data[at + 4] == 1;
    // Type plus version and flags take 8 bytes, then the times, then reserved, layer, alternate
    // group, volume and reserved take 16.
    const size_t matrixAt = at + 8 + (longTimes ? 32 : 20) + 16;
    // Row order a b u c d v x y w: a to d are 16.16, so -1 becomes 0xFFFF0000, and w is 2.30,
    // where 1<<30 is 1.0.
    const int32_t values[9] = {abcd[0] * 65536, abcd[1] * 65536, 0, abcd[2] * 65536, abcd[3] * 65536, 0, 0, 0,
                               1 << 30};
    std::string bytes;
    for (int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((u >> shift) & 0xff);
    }
    // Reading to the end left eofbit set, which would make the seek and write fail.
    io.clear();
    io.seekp(static_cast<std::streamoff>(matrixAt));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!io)
        throw std::runtime_error("cannot write " + file.string());
}

char colourLetter(int r, int g, int b)
{
    // Wide bands let coded colours still match: lime (0,255,0) gives 'G', anything between bands
    // '?'.
    const auto high = [](int v) { return v > 160; };
    const auto low = [](int v) { return v < 96; };
    if (high(r) && low(g) && low(b))
        return 'R';
    if (low(r) && high(g) && low(b))
        return 'G';
    if (low(r) && low(g) && high(b))
        return 'B';
    if (high(r) && high(g) && high(b))
        return 'W';
    return '?';
}

} // namespace

const std::vector<OrientedClip>& orientedClips()
{
    static const std::vector<OrientedClip> clips = {
        {"rot90", "GWRB", 360, 640, 90, false},
        {"rot180", "WBGR", 640, 360, 180, false},
        {"rot270", "BRWG", 360, 640, 270, false},
        {"hflip", "GRWB", 640, 360, 0, true},
        {"transpose", "RBGW", 360, 640, 90, true},
    };
    return clips;
}

const OrientedClip& orientedClip(const std::string& name)
{
    // Kept out of orientedClips() so that list holds only the five transformed clips.
    static const OrientedClip upright{"upright", "RGBW", 640, 360, 0, false};
    if (name == upright.name)
        return upright;
    for (const OrientedClip& clip : orientedClips()) {
        if (name == clip.name)
            return clip;
    }
    throw std::invalid_argument("no oriented clip " + name);
}

fs::path orientedClipFile(const std::string& name)
{
    // Made even for an unknown name, since every other clip derives from it.
    const fs::path upright = makeFixture("quarters_upright.mp4", kQuarterSource);
    if (name == "upright")
        return upright;
    const std::string source = shellQuote(upright.string());
    const std::string file = "quarters_" + name + ".mp4";
    // Turns the way the muxer writes them from the old rotate tag; mirrors by rewriting the header.
    if (name == "rot90" || name == "rot180" || name == "rot270")
        return makeFixture(file, "-i " + source + " -c copy -metadata:s:v rotate=" + name.substr(3));
    // Mirrored clips bypass makeFixture, so an existing file is reused here.
    const fs::path target = fixtureDir() / file;
    if (fs::exists(target))
        return target;
    std::array<int, 4> abcd{};
    if (name == "hflip")
        abcd = {-1, 0, 0, 1};
    else if (name == "transpose")
        abcd = {0, 1, 1, 0};
    else
        throw std::invalid_argument("no oriented clip " + name);
    // A per-process temporary name, renamed into place once patched, keeps parallel test processes
    // apart and the target from appearing half-written.
    const fs::path partial = fixtureDir() / ("tmp" + std::to_string(getpid()) + "_" + file);
    fs::copy_file(upright, partial, fs::copy_options::overwrite_existing);
    setTrackMatrix(partial, abcd);
    fs::rename(partial, target);
    return target;
}

std::string fileQuarters(const fs::path& file, const std::string& before)
{
    // Averaged down to one pixel per quarter.
    const std::string filters = (before.empty() ? "" : before + ",") + "format=rgb24,scale=2:2:flags=area";
    // Area scaling to 2x2 averages each quarter into one pixel, 12 rgb24 bytes in reading order.
    const CommandResult r = runCommand("ffmpeg -v error -nostdin -i " + shellQuote(file.string()) +
                                       " -frames:v 1 -vf " + shellQuote(filters) +
                                       " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    // Any other size, as from a failed decode, gives an empty string.
    if (r.exitCode != 0 || r.output.size() != 12)
        return {};
    std::string quarters;
    // Cast through unsigned char because a signed char would turn 255 into -1.
    for (size_t i = 0; i < 12; i += 3)
        quarters += colourLetter(static_cast<unsigned char>(r.output[i]), static_cast<unsigned char>(r.output[i + 1]),
                                 static_cast<unsigned char>(r.output[i + 2]));
    return quarters;
}

std::string pictureQuarters(const std::vector<uint32_t>& pixels, int width, int height)
{
    if (width < 2 || height < 2 || pixels.size() < static_cast<size_t>(width) * height)
        return {};
    std::string quarters;
    // Samples each quarter's centre, for 640x360 the points (160,90), (480,90), (160,270),
    // (480,270).
    for (int y : {height / 4, height * 3 / 4}) {
        for (int x : {width / 4, width * 3 / 4}) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            quarters += colourLetter(int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff));
        }
    }
    return quarters;
}

const std::vector<PortraitOutput>& portraitOutputs()
{
    static const std::vector<PortraitOutput> outputs = {
        {1100, ".mp4", "320x240", "9:16", ""},   {1102, ".mp4", "360x640", "9:16", ""},
        {3200, ".avi", "360x640", "9:16", ""},   {2504, ".mpg", "720x576", "4:3", "crop=iw*2/5:ih"},
        {3500, ".mp4", "360x640", "9:16", ""},   {2702, ".mkv", "1280x720", "9:16", ""},
    };
    return outputs;
}

std::string displayAspect(const fs::path& file)
{
    const CommandResult r = runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio "
                                       "-of default=nw=1:nk=1 " + shellQuote(file.string()) + " 2>/dev/null");
    // An empty output gives an empty string, whatever the exit code.
    return r.output.substr(0, r.output.find('\n'));
}

std::string probedShape(const fs::path& file)
{
    const CommandResult r = runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height:"
                                       "stream_side_data=side_data_type -of default=nw=1 " +
                                       shellQuote(file.string()) + " 2>/dev/null");
    std::istringstream lines(r.output);
    std::string line, width, height;
    bool matrix = false;
    while (std::getline(lines, line)) {
        if (line.rfind("width=", 0) == 0)
            width = line.substr(6);
        else if (line.rfind("height=", 0) == 0)
            height = line.substr(7);
        else if (line.find("Display Matrix") != std::string::npos)
            matrix = true;
    }
    // A failed probe or missing width gives an empty string.
    if (r.exitCode != 0 || width.empty())
        return {};
    return width + "x" + height + (matrix ? " rotated" : "");
}

} // namespace zemlo::test
