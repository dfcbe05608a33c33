#pragma once
// How the C library's allocator keeps memory while conversions run.

namespace zemlo::media {

// Keeps glibc's allocator from holding freed memory for later. By default, each time a block
// above the mmap threshold (128 KiB) is freed, the threshold rises to that block's size and the
// amount of free memory kept at the top of each allocator arena rises to twice it. A conversion
// frees blocks of a few hundred KiB to a few MiB (codec tables, pictures, packets), so soon every
// arena keeps megabytes it does not use; and a batch running two conversions has some ten
// arenas, as threads that allocate at once get arenas of their own. The threshold is pinned at
// its starting value instead: the large blocks are then mapped and unmapped on their own, and
// the pooled ones are made once. Six 720p files converted two at once (preset 1100) peak at
// 88 MiB this way and at 91 MiB without, in the same time; single conversions take the same
// time either way. Does nothing with other C libraries. Safe to call from any thread, any
// number of times.
void settleMemoryUse();

// Hands the memory a finished conversion freed back to the system, so that the next one does
// not start on top of it.
void returnFreedMemory();

} // namespace zemlo::media
