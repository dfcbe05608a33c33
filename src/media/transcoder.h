#pragma once
// One conversion: source -> decode -> filter -> encode -> mux. The engine runs one of these per
// worker thread; the conversion runs its stages on threads of its own and returns when they have
// all ended. The hooks are called from any of these threads, except progress, which comes from
// the calling thread only.

#include "media/records.h"
#include "media/temp_output.h"

#include <functional>
#include <optional>
#include <string>

namespace zemlo::media {

struct TranscodeHooks {
    // True once the conversion must be broken off. Polled between packets and frames.
    std::function<bool()> stopRequested;
    // Returns when the batch is not paused, a stop came or giveUp() turns true (a stage of this
    // conversion failed). giveUp may be polled, so the wait can outlast it by a few milliseconds.
    // Called between packets.
    std::function<void(const std::function<bool()>& giveUp)> waitWhilePaused;
    // Synchronous progress report; called about every progressIntervalMs.
    std::function<void(const TProgressInfo&)> progress;
    std::function<int()> progressIntervalMs;
    // Preview pictures are made only while previewWanted() is true.
    std::function<bool()> previewWanted;
    std::function<void(TPreviewPicture)> preview;
    // A log line at level 0-7.
    std::function<void(int level, const std::string&)> log;
};

struct TranscodeRequest {
    int taskIndex = -1;
    TInputOptions input;
    TOutputOptions output;
    // The file at the output's name that may be replaced (the host chose to overwrite it); any
    // other file there is never replaced and the output takes the next free name.
    std::optional<FileIdentity> mayReplace;
    // How many conversions run at once; the cores are shared among them for codec threads.
    int tasksAtOnce = 1;
};

enum class TranscodeOutcome { Finished, Stopped, Failed };

struct TranscodeResult {
    TranscodeOutcome outcome = TranscodeOutcome::Failed;
    std::string message; // the cause when Failed
    std::string outputPath; // the file written when Finished
};

TranscodeResult transcode(const TranscodeRequest& request, const TranscodeHooks& hooks);

} // namespace zemlo::media
