#include "media/memory_use.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under a sanitizer the allocator is the sanitizer's: glibc's arenas are not ours to tune, and
// walking them (malloc_trim) can fault on arenas the sanitizer never set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMLO_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEMLO_OWN_ALLOCATOR 0
#endif
#endif
#if !defined(ZEMLO_OWN_ALLOCATOR) && defined(__GLIBC__)
#define ZEMLO_OWN_ALLOCATOR 1
#elif !defined(ZEMLO_OWN_ALLOCATOR)
#define ZEMLO_OWN_ALLOCATOR 0
#endif

namespace zemlo::media {

namespace {

#if ZEMLO_OWN_ALLOCATOR
constexpr int kMmapThreshold = 128 * 1024; // glibc's own starting value
#endif

} // namespace

void settleMemoryUse()
{
#if ZEMLO_OWN_ALLOCATOR
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kMmapThreshold); });
#endif
}

void returnFreedMemory()
{
#if ZEMLO_OWN_ALLOCATOR
    malloc_trim(0);
#endif
}

} // namespace zemlo::media
