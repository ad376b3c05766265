#include "audio/Heap.h"

#if defined(CHORUS_HAVE_JEMALLOC)
#include <jemalloc/jemalloc.h>

// Read by jemalloc when the process starts (MALLOC_CONF in the environment
// still has the last word). Freed pages go back to the system after a second
// rather than ten, and at once rather than in a second, lazier stage, so the
// memory a thousand voices hold follows the voices that play: opening files
// leaves a lot behind for a moment (see HeapTrim in DecoderPoolShared.h).
const char *malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace audio {

void releaseFreeMemory()
{
#if defined(CHORUS_HAVE_JEMALLOC)
    // 4096 is MALLCTL_ARENAS_ALL: every arena at once.
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

const char *heapName()
{
#if defined(CHORUS_HAVE_JEMALLOC)
    return "jemalloc";
#else
    return "system";
#endif
}

} // namespace audio
