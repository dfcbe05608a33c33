#pragma once
// Clips whose display matrix turns or mirrors their pictures, as phones write them, and a way to
// tell which way up a picture is. Every clip shows four coloured quarters, stored as
//   red   green
//   blue  white
// so each of the eight ways a matrix can turn and mirror leaves its own arrangement, read as
// four letters in reading order ("RGBW" when upright as stored).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zemlo::test {

struct OrientedClip {
    const char* name;      // "rot90", "rot180", "rot270", "hflip", "transpose"
    const char* shown;     // the quarters as a viewer sees them
    int shownWidth;        // the size a viewer sees; stored as 640x360
    int shownHeight;
    int rotation;          // what the prober says: counterclockwise degrees after the mirror
    bool mirrored;
};

// The five shapes, and the upright source they are made from ("upright", "RGBW", 640x360).
const std::vector<OrientedClip>& orientedClips();
const OrientedClip& orientedClip(const std::string& name);

// A 1-second 640x360 H.264 MP4 of the coloured quarters with 48 kHz AAC sound, its display matrix
// as `name` says; "upright" has none.
std::filesystem::path orientedClipFile(const std::string& name);

// The quarters of a file's first picture as the ffmpeg program shows it (it turns pictures as
// their matrix says), after the filters `before` (e.g. a crop past black bars); empty when it
// cannot be read.
std::string fileQuarters(const std::filesystem::path& file, const std::string& before = {});

// The quarters of 0xAARRGGBB pixels, rows top to bottom. '?' for a quarter of none of the colours.
std::string pictureQuarters(const std::vector<uint32_t>& pixels, int width, int height);

// What a portrait clip ("rot90", "rot270") converted under a preset comes out as: upright in the
// shape a viewer saw, with no matrix of its own. One preset of every kind, for every way of
// converting (the window, zemlo-cli).
struct PortraitOutput {
    int preset;
    const char* ext;
    const char* shape;  // as probedShape() gives it
    const char* aspect; // as displayAspect() gives it
    const char* crop;   // past the black bars of a frame that cannot hold a tall shape
};
const std::vector<PortraitOutput>& portraitOutputs();
inline const char* const kPortraitClips[] = {"rot90", "rot270"};

// ffprobe's display aspect ratio of the first video stream, e.g. "9:16".
std::string displayAspect(const std::filesystem::path& file);

// The size of the first video stream and whether ffprobe finds a display matrix on it, as
// "640x360" and "640x360 rotated".
std::string probedShape(const std::filesystem::path& file);

} // namespace zemlo::test
