/*
 * Reads the processor vendor with cpuid on x86 and, once per process, adds FFmpeg's slow-gather
 * flag on AMD processors that report AVX2 without it.
 */
#include "media/cpu_routines.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zemlo::media {

namespace {

bool amdProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return false;
    // The vendor text is built from EBX, EDX and ECX in that order and compared over 12 bytes with
    // no terminator.
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    return std::memcmp(vendor, "AuthenticAMD", sizeof vendor) == 0;
#else
    return false;
#endif
}

} // namespace

void settleCpuRoutines()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int flags = av_get_cpu_flags();
        // Every flag FFmpeg detected is kept; one is only added, never removed.
        if (amdProcessor() && (flags & AV_CPU_FLAG_AVX2) && !(flags & AV_CPU_FLAG_SLOW_GATHER))
            av_force_cpu_flags(flags | AV_CPU_FLAG_SLOW_GATHER);
    });
}

} // namespace zemlo::media
