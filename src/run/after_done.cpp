/*
 * Performs the after-done actions: opens the output folder through the callback when one was
 * given, requests power-off, or plays the completion sound.
 */
#include "run/after_done.h"

#include "run/power_off.h"

namespace zemlo::run {

DesktopAfterDone::DesktopAfterDone(std::function<void()> openOutputFolder)
    : openOutputFolder_(std::move(openOutputFolder))
{
}

void DesktopAfterDone::openOutputFolder()
{
    if (openOutputFolder_)
        openOutputFolder_();
}

void DesktopAfterDone::powerOff()
{
    requestPowerOff();
}

void DesktopAfterDone::playCompletionSound()
{
    sound_.play(completionSoundPath());
}

} // namespace zemlo::run
