#pragma once
// The catalogue as rows a person reads and filters: what each preset writes and encodes with.

#include <string>
#include <vector>

namespace zemlo::cli {

struct PresetRow {
    int code = 0;
    std::string category;
    std::string ext;        // "mp4", no dot
    std::string videoCodec; // the codec written ("h264"), empty without video
    std::string videoSize;  // "1280x720" or "keep"; empty without video
    std::string audioCodec; // "mp3"; empty without audio
    std::string title;
    std::string caption;

    std::string videoColumn() const; // "h264 1280x720", "-" without video
};

// Every preset, in catalogue order.
const std::vector<PresetRow>& presetRows();
const PresetRow* findPresetRow(int code);

struct PresetFilter {
    std::string category;           // part of the category's name
    std::string ext;                // with or without its dot
    std::string codec;              // a video or audio codec, by codec or encoder name
    std::vector<std::string> words; // each somewhere in the row, its caption or a codec's names
};

// Letters compare without case; an empty field lets every row through.
bool matches(const PresetRow& row, const PresetFilter& filter);

} // namespace zemlo::cli
