#pragma once
// Every test program runs headless: Qt draws offscreen, SDL plays into its dummy driver, and
// command-line tests find the zemlo-cli of this build. Values already in the environment win.

#include <cstdlib>

namespace zemlo::test {

inline void setHeadlessEnvironment()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ZEMLO_CLI", ZEMLO_CLI_PATH, 0);
}

} // namespace zemlo::test
