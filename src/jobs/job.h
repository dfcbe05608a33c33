#pragma once
// One row of the conversion list as data: the source, what probing it found, the preset and the
// user's choices, the output name, and how its conversion went.

#include <cstdint>
#include <string>

#include "catalogue/preset_choices.h"
#include "jobs/row_tools.h"
#include "jobs/trim.h"
#include "media/records.h"

namespace zemlo::jobs {

using JobId = std::int64_t; // stable for the life of the list; 0 is no job

enum class JobState {
    Invalid = 0,
    Waiting,  // not converted in this run (yet)
    Running,
    Paused,
    Done,
    Failed,   // reason says why
    Stopped,  // broken off by the user
    Skipped,  // a stop came before its turn
};

struct Job {
    JobId id = 0;
    std::string source;              // full path
    std::string baseFolder;          // the folder it was added with; a kept tree starts there. Empty: none
    std::int64_t durationUs = -1;    // probed; -1 unknown
    std::int64_t sizeBytes = -1;     // probed
    catalogue::PresetChoice settings;
    Trim trim;                       // the part of the source converted; unset: all of it
    media::TDeinterlaceMode deinterlace = media::TDeinterlaceMode::dmAuto;
    PictureSoundTools tools;         // crop, denoise, burned-in subtitles, loudness
    std::string outputName;          // file name in the output folder; with a kept tree, its folders below it
    std::string wantedName;          // the name asked for, before any _1, _2, ... kept it apart
    JobState state = JobState::Waiting;
    std::string reason;              // why a Failed job failed
    std::string writtenPath;         // full path of the file its last finished conversion wrote
    bool hasProgress = false;
    media::TProgressInfo progress;   // the last one of the current or last run
    double speed = 0;                // × real time while converting; 0 unknown
    double secondsLeft = -1;         // while converting; -1 unknown
};

} // namespace zemlo::jobs
