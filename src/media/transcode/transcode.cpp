#include "media/transcode/conversion.h"
#include "media/tool_passes.h"

// transcode(): one conversion, made again in software when the device refused it.

namespace zemlo::media::transcoding {

TranscodeResult Transcoder::run()
{
    started_ = Clock::now();
    // A stop while the source opens breaks the opening off: that is no failure of the file.
    if (!prepare() || !openInput() || !setUpTrim() || !planOutput() || !openStreams() || !openMuxer())
        return stopped_ ? stoppedResult() : failed();
    reportProgress(); // the host learns the task has begun
    const bool ran = runStages();
    if (stopped_)
        return stoppedResult();
    if (!ran || !finishFile())
        return stopped_ ? stoppedResult() : failed();
    return {TranscodeOutcome::Finished, {}, temp_.finalPath()};
}

TranscodeResult Transcoder::failed()
{
    amr_.reset();
    closeOutput();
    temp_.discard();
    return {TranscodeOutcome::Failed, error_.empty() ? "Conversion failed." : error_, {}};
}

TranscodeResult Transcoder::stoppedResult()
{
    amr_.reset();
    closeOutput();
    temp_.discard();
    return {TranscodeOutcome::Stopped, {}, {}};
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
        transcoding::Transcoder transcoder(prepared, hooks);
        result = transcoder.run();
        usedHardware = transcoder.plannedHardware();
    }
    returnFreedMemory();
    if (result.outcome != TranscodeOutcome::Failed || !usedHardware)
        return result;
    // A device that opens can still refuse a size, a profile or a frame; the file is made again
    // in software rather than failed.
    if (hooks.log)
        hooks.log(transcoding::kLogWarning, "Hardware encoding on " + request.output.HardwareDevice + " failed (" + result.message +
                                   "); converting " + request.input.FileName + " again with the software encoder.");
    TranscodeRequest software = prepared;
    software.output.HardwareDevice.clear();
    result = transcoding::Transcoder(software, hooks).run();
    returnFreedMemory();
    return result;
}

} // namespace zemlo::media
