// Good voices beside files whose every read takes a second (a stalled network
// mount: copies on a path that a preloaded shim slows down, so that the
// engine reads a real slow file), in real time through the real output:
// dropouts of the good voices heard in the recording of the test sound
// server's null sink (the engine's own counter beside them), with and
// without spare workers, and how long the engine takes to go, also when a
// read never comes back.
// Needs the test sound server: scripts/test-env build/bench/bench_slow_files
// Usage: bench_slow_files [--seconds 30] [--good 4] [--slow 2] [--delay 1.0] [--media DIR] [--check]
#include "BenchSupport.h"
#include "Signal.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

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

// Each good voice is a tone on a bin of its own: a whole number of cycles in
// kBin frames, so that a block of the recording tells each one's level apart.
constexpr int kBin = 1024;
double toneFrequency(int k) { return 8.0 * k * bench::kRate / kBin; }

// Per tone, the stretches of the recording (in blocks of kBin frames, left
// channel) where it fell below 60 % of its usual level: a voice that went
// quiet for a block or more. The first and last block may hold the
// recorder's own start and end.
std::vector<int> dropouts(const std::vector<float> &stereo, int tones)
{
    const size_t blocks = stereo.size() / 2 / kBin;
    std::vector<int> result(size_t(tones), 0);
    for (int k = 1; k <= tones && blocks > 2; ++k) {
        const double coeff = 2 * std::cos(2 * M_PI * 8.0 * k / kBin);
        std::vector<double> level;
        for (size_t b = 1; b + 1 < blocks; ++b) {
            double s1 = 0, s2 = 0;
            for (size_t i = 0; i < size_t(kBin); ++i) {
                const double s0 = stereo[(b * kBin + i) * 2] + coeff * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            level.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)));
        }
        // Against the level the voice plays at (the design level, 0.5, on
        // the file's 8000 of 32767), not the recording's own: a voice silent
        // throughout has no usual level of its own.
        const double usual = 0.5 * 8000.0 / 32767.0 * kBin / 2;
        bool low = false;
        for (double l : level) {
            if (l < 0.6 * usual && !low)
                ++result[size_t(k - 1)];
            low = l < 0.6 * usual;
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = bench::option(argc, argv, "seconds", 30);
    const int good = std::clamp(int(bench::option(argc, argv, "good", 4)), 1, 16);
    const int slow = int(bench::option(argc, argv, "slow", 2));
    const double delay = bench::option(argc, argv, "delay", 1.0);
    const std::string dir = bench::mediaDir(argc, argv);
    bench::Targets targets(argc, argv);
#ifndef READ_DELAY_SHIM
    targets.notMeasured("underruns beside slow files", "no read-delay shim on this system");
    return targets.exitCode();
#else
    const std::string slowDir = dir + "/slow-storage/";
    const std::string stuckDir = dir + "/stuck-storage/";
    if (!std::getenv("CHORUS_SLOW_DIR")) {
        // Copies on a path whose reads the shim slows down, then this
        // program again with the shim loaded.
        const auto files = bench::mp3Files(dir, slow + 1, 20);
        if (bench::run("mkdir -p " + slowDir + " " + stuckDir) != 0)
            return 1;
        for (int i = 0; i < slow; ++i)
            bench::run("cp -f " + files[size_t(i)] + " " + slowDir + "slow" + std::to_string(i) + ".mp3");
        bench::run("cp -f " + files.back() + " " + stuckDir + "stuck.mp3");
        ::setenv("CHORUS_SLOW_DIR", slowDir.c_str(), 1);
        ::setenv("CHORUS_STUCK_DIR", stuckDir.c_str(), 1);
        ::setenv("CHORUS_READ_DELAY", std::to_string(delay).c_str(), 1);
        ::setenv("LD_PRELOAD", READ_DELAY_SHIM, 1);
        ::execv("/proc/self/exe", argv);
        std::perror("bench_slow_files: could not run itself with the read-delay shim");
        return 1;
    }
    ::unsetenv("LD_PRELOAD"); // the recorder and other children read at full speed
    std::vector<std::string> tones;
    for (int k = 1; k <= good; ++k) {
        tones.push_back(dir + "/slow-files-tone" + std::to_string(k) + ".wav");
        bench::writeToneWav(tones.back(), kBin * 430, toneFrequency(k));
    }
    std::vector<std::string> files = tones;
    for (int i = 0; i < slow; ++i)
        files.push_back(slowDir + "slow" + std::to_string(i) + ".mp3");
    const bool canRecord = !bench::monitorSource().empty();

    uint64_t goodUnderruns[2] = {0, 0};
    int heard[2] = {-1, -1}; // dropouts of the good voices in the recording
    double slowestExit = 0;  // ms
    const int spareSettings[2] = {0, 16};
    for (int run = 0; run < 2; ++run) {
        audio::EngineOptions options;
        options.spareWorkers = spareSettings[run];
        auto engine = std::make_unique<audio::Engine>(options);
        auto output = audio::openOutput(*engine);
        const std::vector<audio::VoiceId> ids = bench::openVoices(*engine, files, files.size(), true);
        // Only the tones are heard, so that each one's dropouts show in the mix.
        for (size_t i = size_t(good); i < ids.size(); ++i)
            engine->setGain(ids[i], 0);
        engine->start(ids, audio::Engine::now());
        for (int i = 0; i < 1000 && engine->startedAt(ids.front()) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<uint32_t> before;
        for (int i = 0; i < good; ++i)
            before.push_back(engine->status(ids[size_t(i)]).underruns);
        std::unique_ptr<bench::Recorder> recording;
        if (canRecord)
            recording = std::make_unique<bench::Recorder>(bench::monitorSource());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        std::vector<int> drops;
        if (recording) {
            recording->stop();
            drops = dropouts(recording->samples(), good);
            heard[run] = 0;
            for (int d : drops)
                heard[run] += d;
        }
        std::printf("%s, %d spare workers, %d decoder threads at the end:\n", output->description().c_str(),
                    spareSettings[run], engine->decoderThreads());
        for (size_t i = 0; i < ids.size(); ++i) {
            const audio::VoiceStatus s = engine->status(ids[i]);
            const bool isGood = int(i) < good;
            const uint32_t underruns = s.underruns - (isGood ? before[i] : 0);
            if (isGood)
                goodUnderruns[run] += underruns;
            std::printf("  %s voice %zu: %s, silent reason %d, %u underruns", isGood ? "good" : "slow", i,
                        stateName(s.state), int(s.silent), underruns);
            if (isGood && !drops.empty())
                std::printf(", %d dropouts in the recording", drops[i]);
            std::printf("\n");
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
        auto engine = std::make_unique<audio::Engine>();
        auto output = audio::openOutput(*engine);
        std::vector<std::string> withStuck = tones;
        withStuck.push_back(stuckDir + "stuck.mp3");
        const std::vector<audio::VoiceId> ids = bench::openVoices(*engine, withStuck, withStuck.size(), true);
        engine->start(ids, audio::Engine::now());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto t0 = Clock::now();
        output.reset();
        engine.reset();
        slowestExit = std::max(slowestExit, msSince(t0));
        std::printf("with a read that never returns: output and engine gone in %.0f ms\n", msSince(t0));
    }

    std::printf("underruns of %d good voices beside %d files with %.1f s reads over %.0f s, in the recording: %d with "
                "spare workers, %d without (the engine's counter: %llu and %llu)\n",
                good, slow, delay, seconds, heard[1], heard[0], static_cast<unsigned long long>(goodUnderruns[1]),
                static_cast<unsigned long long>(goodUnderruns[0]));
    const std::string what = "dropouts of the good voices beside slow files, with spare workers";
    if (heard[1] >= 0)
        targets.atMost(what, double(heard[1]), 0, "");
    else
        targets.notMeasured(what, "no test sound server to record (run under scripts/test-env)");
    targets.atMost("engine gone whatever its files", slowestExit, 1000, "ms");
    return targets.exitCode();
#endif
}
