#include "media/cpu_routines.h"
#include "media/memory_use.h"
#include "media/transcode/conversion.h"
#include "media/tool_passes.h"

// transcode(): one conversion, made again in software when the device refused it.

namespace zemlo::media::transcoding {

TranscodeResult Conversion::run()
{
    reporter_.start();
    // A stop while the source opens breaks the opening off: that is no failure of the file.
    if (!setUp())
        return ended(control_.stopped() ? TranscodeOutcome::Stopped : TranscodeOutcome::Failed);
    reporter_.report(); // the host learns the task has begun
    const bool ran = pipeline_.run([this] { reporter_.maybeReport(); });
    if (control_.stopped())
        return ended(TranscodeOutcome::Stopped);
    if (!ran || !finish())
        return ended(control_.stopped() ? TranscodeOutcome::Stopped : TranscodeOutcome::Failed);
    return ended(TranscodeOutcome::Finished);
}

bool Conversion::finish()
{
    const std::string& name = req_.input.FileName;
    const SourceTiming& timing = source_.timing();
    // Sound encoders take frames of up to about this long.
    static constexpr int64_t kLongestSoundFrameUs = AV_TIME_BASE / 10;
    if (!counters_.wroteSomething) {
        if (timing.trimLengthUs > 0 && timing.trimLengthUs < kLongestSoundFrameUs)
            return control_.fail("Nothing of \"" + name + "\" was converted: the " +
                                 shortSecondsText(timing.trimLengthUs) +
                                 " to convert are shorter than one sound frame of the output. Give a longer length.");
        if (timing.trimStartUs > 0)
            return control_.fail("Nothing of \"" + name + "\" could be decoded after " +
                                 secondsText(timing.trimStartUs) + ".");
        return control_.fail("Nothing could be decoded from \"" + name + "\".");
    }
    std::vector<int> converted;
    for (const int index : {planned_->videoIndex, planned_->audioIndex}) {
        if (index >= 0)
            converted.push_back(index);
    }
    if (!source_.checkComplete(converted) || control_.stopRequested())
        return false;
    if (Muxer* muxer = pipeline_.muxer(); muxer && !muxer->finish())
        return false;
    if (AmrOutput* amr = pipeline_.amrOutput(); amr && !amr->finish())
        return false;
    reporter_.report();
    // A stop up to the moment the file is moved into place still leaves nothing behind.
    std::string error;
    if (!temp_.commit(&error, req_.mayReplace, [this] { return control_.stopRequested(); }))
        return error.empty() ? false : control_.fail(error);
    if (temp_.finalPath() != req_.output.FileName)
        control_.log(kLogWarning, "\"" + req_.output.FileName + "\" appeared during the conversion; the output is \"" +
                                      temp_.finalPath() + "\".");
    return true;
}

TranscodeResult Conversion::ended(TranscodeOutcome outcome)
{
    if (outcome == TranscodeOutcome::Finished)
        return {outcome, {}, temp_.finalPath()};
    pipeline_.abandonOutput();
    temp_.discard();
    if (outcome == TranscodeOutcome::Stopped)
        return {outcome, {}, {}};
    const std::string error = control_.error();
    return {outcome, error.empty() ? "Conversion failed." : error, {}};
}

} // namespace zemlo::media::transcoding

namespace zemlo::media {

TranscodeResult transcode(const TranscodeRequest& request, const TranscodeHooks& hooks)
{
    settleCpuRoutines();
    settleMemoryUse();
    bool usedHardware = false;
    TranscodeResult result;
    TranscodeRequest prepared = request;
    const std::string toolError = runToolPasses(prepared.output, request.input.FileName, {hooks.stopRequested, hooks.log});
    if (hooks.stopRequested && hooks.stopRequested())
        return {TranscodeOutcome::Stopped, {}, {}};
    if (!toolError.empty())
        return {TranscodeOutcome::Failed, toolError, {}};
    {
        transcoding::Conversion conversion(prepared, hooks);
        result = conversion.run();
        usedHardware = conversion.plannedHardware();
    }
    returnFreedMemory();
    if (result.outcome != TranscodeOutcome::Failed || !usedHardware)
        return result;
    // A device that opens can still refuse a size, a profile or a frame; the file is made again
    // in software rather than failed.
    if (hooks.log)
        hooks.log(transcoding::kLogWarning, "Hardware encoding on " + request.output.HardwareDevice + " failed (" +
                                                result.message + "); converting " + request.input.FileName +
                                                " again with the software encoder.");
    TranscodeRequest software = prepared;
    software.output.HardwareDevice.clear();
    result = transcoding::Conversion(software, hooks).run();
    returnFreedMemory();
    return result;
}

} // namespace zemlo::media
