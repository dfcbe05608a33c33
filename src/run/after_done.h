#pragma once
// The after-done actions as the desktop performs them.

#include "run/completion_sound.h"
#include "run/run_interfaces.h"

#include <functional>

namespace zemlo::run {

class DesktopAfterDone final : public AfterDoneActions {
public:
    // `openOutputFolder` opens the current output folder in the file manager.
    explicit DesktopAfterDone(std::function<void()> openOutputFolder);

    void openOutputFolder() override;
    void powerOff() override;           // logind, see power_off.h
    void playCompletionSound() override; // nothing when the sound file is missing

private:
    std::function<void()> openOutputFolder_;
    CompletionSound sound_;
};

} // namespace zemlo::run
