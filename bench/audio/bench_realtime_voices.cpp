// How many looping MP3 voices the real output sustains without underruns,
// and the CPU per voice at 16 voices.
// Usage: bench_realtime_voices [--seconds 30] [--counts 16,128,256,512,768,1000] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

int main(int argc, char **argv)
{
    const double seconds = bench::option(argc, argv, "seconds", 30);
    std::vector<int> counts;
    std::stringstream list(bench::option(argc, argv, "counts", std::string("16,128,256,512,768,1000")));
    for (std::string item; std::getline(list, item, ',');)
        counts.push_back(std::stoi(item));
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), 64, 20);

    int sustained = 0;
    for (int n : counts) {
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, size_t(n), true);
        engine.start(ids, audio::Engine::now());
        bool started = false;
        for (int i = 0; i < 3000 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started = engine.startedAt(ids.back()) >= 0 && engine.startedAt(ids.front()) >= 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint64_t u0 = engine.stats().underruns;
        const double c0 = bench::cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double cpu = bench::cpuSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const uint64_t underruns = engine.stats().underruns - u0;
        std::printf("%s: %d voices for %.0f s: %llu underruns, CPU %.1f%% of a core (%.3f%% per voice)\n",
                    output->description().c_str(), n, wall, static_cast<unsigned long long>(underruns),
                    100.0 * cpu / wall, 100.0 * cpu / wall / n);
        std::fflush(stdout);
        if (underruns > 0 || !started)
            break;
        sustained = n;
    }
    std::printf("voices sustained in real time for %.0f s without underrun: %d\n", seconds, sustained);
    return 0;
}
