/*
 * Maps each batch option enum to the lowercase word shown beside its declaration. A value the
 * switch does not name falls out of it to the last return, which gives the word of that enum's
 * resting value.
 */
#include "jobs/run_options.h"

namespace zemlo::jobs {

const char* PriorityWord(media::TThreadPriority priority)
{
    // tpNormal and any priority not listed take the default branch and read as normal.
    switch (priority) {
    case media::TThreadPriority::tpIdle: return "idle";
    case media::TThreadPriority::tpLowest: return "lowest";
    case media::TThreadPriority::tpLower: return "lower";
    default: break;
    }
    return "normal";
}

const char* HardwareWord(HardwareUse use)
{
    switch (use) {
    case HardwareUse::Auto: return "auto";
    case HardwareUse::Vaapi: return "vaapi";
    case HardwareUse::Nvenc: return "nvenc";
    case HardwareUse::Qsv: return "qsv";
    case HardwareUse::Off: break;
    }
    return "off";
}

const char* AfterDoneWord(AfterDone action)
{
    switch (action) {
    case AfterDone::OpenOutputFolder: return "open-output-folder";
    case AfterDone::PowerOff: return "power-off";
    case AfterDone::PlaySound: return "play-sound";
    case AfterDone::Nothing: break;
    }
    return "nothing";
}

} // namespace zemlo::jobs
