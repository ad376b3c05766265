// Underruns while the thread that issues commands (the GUI thread) is
// blocked for 2 s, asleep and then busy, with 16 voices playing.
// Usage: bench_gui_blocked [--voices 16] [--block 2] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 16));
    const double block = bench::option(argc, argv, "block", 2.0);
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), 64, 20);
    audio::Engine engine;
    auto output = audio::openOutput(engine);
    const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, size_t(voices), true);
    engine.start(ids, audio::Engine::now());
    // A second of play first, so the voices are already running before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const uint64_t u0 = engine.stats().underruns;
    // The commanding thread only sleeps here; underruns in this span come from the engine's own
    // threads.
    std::this_thread::sleep_for(std::chrono::duration<double>(block));
    const uint64_t u1 = engine.stats().underruns;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(block);
    // volatile keeps the busy loop from being optimised away, so the thread really spins for block
    // seconds.
    volatile double sink = 0;
    while (std::chrono::steady_clock::now() < end)
        sink = sink + 1.0;
    const uint64_t u2 = engine.stats().underruns;
    std::printf("output: %s, %d voices\n", output->description().c_str(), voices);
    std::printf("GUI thread asleep %.1f s: %llu underruns\n", block, static_cast<unsigned long long>(u1 - u0));
    std::printf("GUI thread busy %.1f s: %llu underruns\n", block, static_cast<unsigned long long>(u2 - u1));
    // u2 - u0 covers both the asleep and the busy span.
    std::printf("underruns while the GUI thread is blocked %.1f s with %d voices: %llu\n", block, voices,
                static_cast<unsigned long long>(u2 - u0));
    return 0;
}
