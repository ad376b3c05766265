// Good voices beside files whose every read takes a second (a stalled network
// mount, stood in for by the engine's read hook), in real time through the
// real output: underruns of the good voices with and without spare workers,
// and how long the engine takes to go, also when a read never comes back.
// Usage: bench_slow_files [--seconds 30] [--good 4] [--slow 2] [--delay 1.0] [--media DIR] [--check]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char *stateName(audio::VoiceState s)
{
    switch (s) {
    case audio::VoiceState::Waiting:
        return "waiting";
    case audio::VoiceState::Playing:
        return "playing";
    case audio::VoiceState::Looping:
        return "looping";
    case audio::VoiceState::Finished:
        return "finished";
    case audio::VoiceState::Stopped:
        return "stopped";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = bench::option(argc, argv, "seconds", 30);
    const int good = int(bench::option(argc, argv, "good", 4));
    const int slow = int(bench::option(argc, argv, "slow", 2));
    const double delay = bench::option(argc, argv, "delay", 1.0);
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), good + slow, 20);
    const std::set<std::string> slowFiles(files.begin() + good, files.end());

    uint64_t goodUnderruns[2] = {0, 0};
    double slowestExit = 0; // ms
    const int spareSettings[2] = {0, 16};
    for (int run = 0; run < 2; ++run) {
        audio::EngineOptions options;
        options.spareWorkers = spareSettings[run];
        options.beforeRead = [slowFiles, delay](const std::string &path) {
            if (slowFiles.count(path))
                std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        };
        auto engine = std::make_unique<audio::Engine>(options);
        auto output = audio::openOutput(*engine);
        const std::vector<audio::VoiceId> ids = bench::openVoices(*engine, files, files.size(), true);
        engine->start(ids, audio::Engine::now());
        for (int i = 0; i < 1000 && engine->startedAt(ids.front()) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<uint32_t> before;
        for (int i = 0; i < good; ++i)
            before.push_back(engine->status(ids[size_t(i)]).underruns);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        std::printf("%s, %d spare workers, %d decoder threads at the end:\n", output->description().c_str(),
                    spareSettings[run], engine->decoderThreads());
        for (size_t i = 0; i < ids.size(); ++i) {
            const audio::VoiceStatus s = engine->status(ids[i]);
            const bool isGood = int(i) < good;
            const uint32_t underruns = s.underruns - (isGood ? before[i] : 0);
            if (isGood)
                goodUnderruns[run] += underruns;
            std::printf("  %s voice %zu: %s, silent reason %d, %u underruns\n", isGood ? "good" : "slow", i,
                        stateName(s.state), int(s.silent), underruns);
        }
        const auto t0 = Clock::now();
        output.reset();
        engine.reset();
        slowestExit = std::max(slowestExit, msSince(t0));
        std::printf("  output and engine gone in %.0f ms\n", msSince(t0));
        std::fflush(stdout);
    }

    // A read that never comes back (a link to a file that blocks for ever).
    {
        audio::EngineOptions options;
        const std::string stuck = files.back();
        options.beforeRead = [stuck](const std::string &path) {
            if (path == stuck)
                std::this_thread::sleep_for(std::chrono::hours(1));
        };
        auto engine = std::make_unique<audio::Engine>(options);
        auto output = audio::openOutput(*engine);
        const std::vector<audio::VoiceId> ids = bench::openVoices(*engine, files, files.size(), true);
        engine->start(ids, audio::Engine::now());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto t0 = Clock::now();
        output.reset();
        engine.reset();
        slowestExit = std::max(slowestExit, msSince(t0));
        std::printf("with a read that never returns: output and engine gone in %.0f ms\n", msSince(t0));
    }

    std::printf("underruns of %d good voices beside %d files with %.1f s reads over %.0f s: %llu with spare workers, "
                "%llu without\n",
                good, slow, delay, seconds, static_cast<unsigned long long>(goodUnderruns[1]),
                static_cast<unsigned long long>(goodUnderruns[0]));
    bench::Targets targets(argc, argv);
    targets.atMost("underruns of the good voices beside slow files, with spare workers", double(goodUnderruns[1]), 0,
                   "");
    targets.atMost("engine gone whatever its files", slowestExit, 1000, "ms");
    return targets.exitCode();
}
