#pragma once
// A broken property ends the run the way a crash does, so libFuzzer keeps the input and the
// replaying test fails.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zemlo::fuzz {

[[noreturn]] inline void propertyFailed(const std::string& what)
{
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

inline void check(bool holds, const std::string& what)
{
    if (!holds)
        propertyFailed(what);
}

} // namespace zemlo::fuzz
