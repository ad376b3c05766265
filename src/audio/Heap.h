#pragma once

// The process's heap, as far as the engine cares about it.
//
// On Linux the program runs on jemalloc where it was built with it (the
// chorus_heap target; the engine's library leaves the choice to the program
// that links it and finds out at run time). FFmpeg
// asks for 64-byte-aligned blocks several times per packet it reads and
// decodes; glibc serves an aligned request by cutting a larger free chunk and
// merging the offcuts back, and at a thousand voices that came to a tenth of
// the engine's processor time. jemalloc's size classes are aligned already.

namespace audio {

// Hands the pages that are free back to the system.
void releaseFreeMemory();

// "jemalloc" or "system": benchmarks print it beside their figures.
const char *heapName();

} // namespace audio
