#pragma once
// The zemlo-cli under test, quoted for /bin/sh. The test main points ZEMLO_CLI at the one just
// built unless the environment already names another.

#include "support/fixtures.h"

#include <cstdlib>
#include <string>

namespace zemlo::test {

inline std::string cli()
{
    const char* path = std::getenv("ZEMLO_CLI");
    return shellQuote(path ? path : "zemlo-cli");
}

} // namespace zemlo::test
