#pragma once
// A row's picture and sound tools: crop, denoise, subtitles drawn into the picture and loudness
// normalisation. Kept per row like the deinterlacing choice; the words are those of saved lists
// and zemlo-cli ("auto", "10:10:0:0", "light", "-23", ...), the labels those of the window.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/records.h"

namespace zemlo::jobs {

enum class CropMode { None = 0, Auto, Manual };

// Pixels taken off each edge of the picture as shown.
struct CropEdges {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    bool operator==(const CropEdges&) const = default;
};

enum class DenoiseLevel { None = 0, Light, Medium, Strong };

// Subtitles drawn into the picture: a subtitle stream of the source (numbered among its
// subtitle streams from 0) or a subtitle file.
struct SubtitleBurn {
    int stream = -1;
    std::string file;
    bool any() const { return stream >= 0 || !file.empty(); }
    bool operator==(const SubtitleBurn&) const = default;
};

struct PictureSoundTools {
    CropMode crop = CropMode::None;
    CropEdges cropEdges;              // with CropMode::Manual
    DenoiseLevel denoise = DenoiseLevel::None;
    SubtitleBurn burn;
    int loudnessLufs = 0;             // 0: off; otherwise one of kLoudnessTargets
    bool operator==(const PictureSoundTools&) const = default;
    bool any() const { return *this != PictureSoundTools{}; }
};

constexpr int kLoudnessTargets[] = {-23, -16, -14};

// "none", "auto" or "T:B:L:R".
std::string CropWord(const PictureSoundTools& tools);
// Sets crop and cropEdges from a word; false when it is none of the three forms (numbers must
// be whole and not negative).
bool SetCropFromWord(PictureSoundTools& tools, std::string_view word);

std::string_view DenoiseWord(DenoiseLevel level);
std::optional<DenoiseLevel> DenoiseOfWord(std::string_view word);
constexpr DenoiseLevel kDenoiseLevels[] = {DenoiseLevel::None, DenoiseLevel::Light, DenoiseLevel::Medium,
                                           DenoiseLevel::Strong};
std::string_view DenoiseLabel(DenoiseLevel level); // 无, 轻, 中, 强

// "off" or the target in LUFS ("-23").
std::string LoudnessWord(int lufs);
std::optional<int> LoudnessOfWord(std::string_view word);
std::string LoudnessLabel(int lufs); // 关, EBU R128 −23 LUFS, ...

// "N" for a stream, the path for a file, "" for none. A word of digits only is a stream.
std::string BurnWord(const SubtitleBurn& burn);
SubtitleBurn BurnOfWord(const std::string& word);

// Subtitle files beside the source with its stem: clip.srt, clip.ass, clip.ssa, and those with a
// language between (clip.zh.srt), sorted.
std::vector<std::string> SiblingSubtitleFiles(const std::string& source);

// The tools into output options.
void ApplyTools(const PictureSoundTools& tools, media::TOutputOptions& options);

} // namespace zemlo::jobs
