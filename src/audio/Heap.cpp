#include "audio/Heap.h"

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__ELF__)
// jemalloc's control call: there when the program was linked with jemalloc
// (the chorus_heap target), null in any other program that uses the engine.
// The engine works on whichever heap its program chose.
extern "C" int mallctl(const char *name, void *oldp, std::size_t *oldlenp, void *newp, std::size_t newlen)
    __attribute__((weak));
#endif

namespace audio {

namespace {

bool onJemalloc()
{
#if defined(__ELF__)
    return mallctl != nullptr;
#else
    return false;
#endif
}

} // namespace

void releaseFreeMemory()
{
#if defined(__ELF__)
    if (onJemalloc()) {
        // 4096 is MALLCTL_ARENAS_ALL: every arena at once.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

const char *heapName()
{
    return onJemalloc() ? "jemalloc" : "system";
}

} // namespace audio
