#pragma once
// A user preset (我的预设): a catalogue preset, the user's choices in its six lists and the 去隔行
// choice, kept under a name. Its file is versioned UTF-8 JSON, the same whether stored, exported
// or imported:
//
//   {
//     "format": "zemlo-preset",
//     "version": 1,
//     "name": "手机 720p",
//     "description": "发给手机的短片",          (optional)
//     "base": 2702,
//     "choices": {"resolution": "1280*720", "frameRate": "25"},   (only the lists chosen)
//     "deinterlace": "on"                      (optional; auto when absent)
//   }
//
// A file is checked whole before anything is taken from it; the message names the wrong field.
// Fields this program does not know are kept and written back, so a newer program's file
// survives a round trip through this one.

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/preset_choices.h"
#include "jobs/job.h"
#include "jobs/json_value.h"
#include "media/records.h"

namespace zemlo::jobs {

inline constexpr int kUserPresetVersion = 1;
inline constexpr const char* kUserPresetFormat = "zemlo-preset";
// Far above any real preset file; a longer file is refused before it is read.
inline constexpr size_t kUserPresetMaxFileBytes = 64 * 1024;
inline constexpr size_t kUserPresetMaxNameChars = 60;
inline constexpr size_t kUserPresetMaxDescriptionChars = 500;

struct UserPreset {
    std::string name;
    std::string description;
    catalogue::PresetChoice settings; // the base preset and the choices in its lists
    media::TDeinterlaceMode deinterlace = media::TDeinterlaceMode::dmAuto;
    json::Object unknownFields;        // of a newer program, in the order read
    json::Object unknownChoices;       // lists this program does not have

    bool sameSettings(const UserPreset& other) const
    {
        return settings == other.settings && deinterlace == other.deinterlace;
    }
};

// The file's text.
std::string UserPresetText(const UserPreset& preset);

struct UserPresetRead {
    std::optional<UserPreset> preset;
    std::string error; // Chinese, naming the field, when there is no preset
};
UserPresetRead ReadUserPreset(std::string_view text);

// Why a name cannot name a preset (Chinese); nullopt when it can.
std::optional<std::string> UserPresetNameProblem(std::string_view name);
// The name without white space at either end.
std::string TrimmedName(std::string_view name);

// What a job gets from the preset: the base, the choices and 去隔行.
void ApplyUserPreset(const UserPreset& preset, Job& job);
// A job's settings as a preset of this name (nothing unknown).
UserPreset UserPresetOfJob(const Job& job, std::string name, std::string description);

// The file name a preset is stored under: its name with '/', '%', control characters and a
// leading dot written as %XX, then ".json".
std::string UserPresetFileName(std::string_view name);

} // namespace zemlo::jobs
