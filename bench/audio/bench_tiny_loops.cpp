// Looped files of a frame or so beside ordinary looped tones, in real time on
// the silent clock: the processor time of the whole engine and the tones'
// underruns, with and without the tiny loops beside them.
// Usage: bench_tiny_loops [--seconds 6] [--tones 4] [--loops 3] [--kind wav|flac] [--media DIR] [--check]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures whether looped files one frame long, played beside ordinary looped tones on the
// silent-clock output, raise the engine's processor time or cause the tones to underrun. play runs
// one engine with the tones and the tiny loops as voices, waits until they start, and then samples
// CPU time and underrun counts over a set span. main makes the files and calls play twice, first
// with the tones alone and then with the loops added, and compares the two Run results. Run holds
// the figures from one call.
struct Run {
    double cpuPercent = 0;
    uint64_t toneUnderruns = 0;
};

Run play(const std::vector<std::string> &tones, const std::vector<std::string> &loops, double seconds)
{
    auto engine = std::make_unique<audio::Engine>();
    auto output = audio::openSilentClock(*engine);
    std::vector<std::string> files = tones;
    files.insert(files.end(), loops.begin(), loops.end());
    // The tones come first in files, so ids below tones.size() are tones and the rest are the tiny
    // loops.
    const std::vector<audio::VoiceId> ids = bench::openVoices(*engine, files, files.size(), true);
    engine->start(ids, audio::Engine::now());
    // startedAt stays negative until the first voice begins, so this waits for it, at most 1000 *
    // 10 ms = 10 s.
    for (int i = 0; i < 1000 && engine->startedAt(ids.front()) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Underruns are counted from this snapshot, so only those inside the measured span are summed.
    std::vector<uint32_t> before;
    for (size_t i = 0; i < tones.size(); ++i)
        before.push_back(engine->status(ids[i]).underruns);
    const double cpu0 = bench::cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Run r;
    // This is CPU seconds over wall seconds as a percentage; for example, 0.3 s of CPU over 6 s of
    // wall time gives 5 %.
    r.cpuPercent = 100 * (bench::cpuSeconds() - cpu0) /
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (size_t i = 0; i < tones.size(); ++i)
        r.toneUnderruns += engine->status(ids[i]).underruns - before[i];
    for (size_t i = tones.size(); i < ids.size(); ++i) {
        const audio::VoiceStatus s = engine->status(ids[i]);
        std::printf("  tiny loop %zu: state %d, silent reason %d\n", i - tones.size(), int(s.state), int(s.silent));
    }
    // The output was opened on *engine, so it is released before the engine.
    output.reset();
    engine.reset();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = bench::option(argc, argv, "seconds", 6);
    const int toneCount = int(bench::option(argc, argv, "tones", 4));
    const int loopCount = int(bench::option(argc, argv, "loops", 3));
    const std::string kind = bench::option(argc, argv, "kind", std::string("wav"));
    const std::string dir = bench::mediaDir(argc, argv);
    std::vector<std::string> tones, loops;
    for (int i = 0; i < toneCount; ++i) {
        tones.push_back(dir + "/tiny-loops-tone" + std::to_string(i) + ".wav");
        // Each tone is ten seconds long, at 220 Hz times its position (220, 440, 660 and so on).
        bench::writeToneWav(tones.back(), 44100 * 10, 220.0 * (i + 1));
    }
    const std::string oneFrame = dir + "/tiny-loops-one-frame.wav";
    // A constant offset, so that the one frame is not silence.
    bench::writeToneWav(oneFrame, 1, 0, 3000);
    std::string loopFile = oneFrame;
    if (kind == "flac") {
        loopFile = dir + "/tiny-loops-one-frame.flac";
        // FLAC loops are made from the one-frame WAV, and a failed conversion ends the bench with
        // 1.
        if (bench::run("ffmpeg -nostdin -y -loglevel error -i " + oneFrame + " " + loopFile) != 0)
            return 1;
    }
    loops.assign(size_t(loopCount), loopFile);

    const Run alone = play(tones, {}, seconds);
    std::printf("%d tones alone: %.1f %% of a core, %llu tone underruns\n", toneCount, alone.cpuPercent,
                static_cast<unsigned long long>(alone.toneUnderruns));
    const Run beside = play(tones, loops, seconds);
    std::printf("%d tones and %d one-frame %s loops: %.1f %% of a core, %llu tone underruns\n", toneCount, loopCount,
                kind.c_str(), beside.cpuPercent, static_cast<unsigned long long>(beside.toneUnderruns));
    std::printf("tiny loops cost %+.1f %% of a core over the tones alone, %llu tone underruns\n",
                beside.cpuPercent - alone.cpuPercent, static_cast<unsigned long long>(beside.toneUnderruns));
    bench::Targets targets(argc, argv);
    // Only the tones' underruns beside the loops carry a target, and that target is zero; the CPU
    // figures are printed but not checked.
    targets.atMost("underruns of the tones beside tiny loops", double(beside.toneUnderruns), 0, "");
    return targets.exitCode();
}
