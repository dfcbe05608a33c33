#pragma once
// How a batch runs, chosen once for all its files: the options dialog edits this value, option.ini
// stores it, and zemlo-cli reads it from its flags. The start pass reads nothing else.

#include "jobs/job_resolution.h"
#include "jobs/output_naming.h"
#include "media/ff_engine.h"

#include <string>

namespace zemlo::jobs {

// What happens once a batch has finished; the numbers are option.ini's After_Done values.
enum class AfterDone { OpenOutputFolder = 0, PowerOff = 1, PlaySound = 2, Nothing = 3 };

enum class HardwareUse {
    Off,   // software encoders only
    Auto,  // the first device that works (VAAPI, NVENC, QSV), software otherwise
    Vaapi, // the VAAPI device, or no batch at all
    Nvenc, // the NVENC device, or no batch at all
    Qsv,   // the QSV device, or no batch at all
};

struct RunOptions {
    int filesAtOnce = 1; // 1..19
    media::TThreadPriority priority = media::TThreadPriority::tpNormal;
    bool overwrite = false; // replace existing outputs instead of numbering the new ones
    // Leave a source whose output is already there: a re-run or a retried share converts only
    // what is missing. Outputs are written under a temporary name and renamed when complete, so
    // a file at the name is a finished conversion.
    bool skipExisting = false;
    NamingChoices naming;
    KeepChoices keep;
    HardwareUse hardware = HardwareUse::Off;
    // The render node to use; empty: the first of the machine's that works.
    std::string hardwareNode;
    AfterDone afterDone = AfterDone::OpenOutputFolder;

    bool operator==(const RunOptions&) const = default;
};

const char* PriorityWord(media::TThreadPriority priority); // idle, lowest, lower, normal
const char* HardwareWord(HardwareUse use);                 // off, auto, vaapi, nvenc, qsv
const char* AfterDoneWord(AfterDone action);

} // namespace zemlo::jobs
