// Compiled into each program that runs on jemalloc (the chorus_heap target in
// this folder's CMakeLists.txt), never into the engine's library: a test or
// another program that uses the engine keeps the heap it was linked with.

#include <cstddef>

// Read by jemalloc when the process starts (MALLOC_CONF in the environment
// still has the last word). Freed pages go back to the system after a second
// rather than ten, and at once rather than in a second, lazier stage, so the
// memory a thousand voices hold follows the voices that play: opening files
// leaves a lot behind for a moment (see HeapTrim in DecoderPoolShared.h).
extern "C" {
const char *malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";
}

// The linker drops a library that nothing calls by name (--as-needed), and
// the program calls malloc through its other libraries: this one call by name
// keeps jemalloc in, and with it the heap the engine finds (Heap.cpp).
extern "C" int mallctl(const char *name, void *oldp, std::size_t *oldlenp, void *newp, std::size_t newlen);
[[maybe_unused]] __attribute__((used)) static int (*const keepJemalloc)(const char *, void *, std::size_t *, void *,
                                                                        std::size_t) = &mallctl;

namespace {

// jemalloc makes its arenas as threads first need them, and one it cannot
// make for want of memory leaves that thread's allocation reaching through
// a null pointer: a crash instead of a failed allocation the program can
// report. So every arena is made when the program starts, while there is
// memory; a thread started later takes one of them.
[[maybe_unused]] const bool arenasMade = [] {
    unsigned count = 0, own = 0;
    std::size_t size = sizeof count;
    if (mallctl("arenas.narenas", &count, &size, nullptr, 0) != 0 ||
        mallctl("thread.arena", &own, &size, nullptr, 0) != 0)
        return false;
    for (unsigned i = 0; i < count; ++i)
        mallctl("thread.arena", nullptr, nullptr, &i, sizeof i);
    mallctl("thread.arena", nullptr, nullptr, &own, sizeof own);
    return true;
}();

} // namespace
