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
