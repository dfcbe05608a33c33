#include "media/memory_use.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zemlo::media {

namespace {

#if defined(__GLIBC__)
constexpr int kMmapThreshold = 128 * 1024; // glibc's own starting value
#endif

} // namespace

void settleMemoryUse()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kMmapThreshold); });
#endif
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zemlo::media
