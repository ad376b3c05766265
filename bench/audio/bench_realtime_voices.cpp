// Looping MP3 voices in real time through the real output, recorded from the
// test sound server's null sink. A trial fails on any of: a voice's ring
// empty when the output needed it (underrun), the output falling behind the
// device's pace (a late or missing callback), or a stretch of digital
// silence in the recording (the sound path dropped out). Every count gets
// all its trials; the figure is the largest count whose trials were all clean.
// Also the CPU per voice (the engine's process, all threads) and, at 0
// voices, the fixed cost of a running output; beside it a GStreamer
// audiomixer pipeline playing as many of the files to the same sound server
// (each count of --peer-voices; 0 for none). A shared machine's speed drifts
// by tens of percent within an hour, so each count's figure is also given
// as a multiple of the bare decode cost, `mpg123 -q -t` on one of the files,
// timed before the count's first trial and after each one: the median of
// those, every one long enough (five passes over a minute of audio) that a
// moment's drift does not decide it.
// Needs the test sound server: scripts/test-env build/bench/bench_realtime_voices
// --levels gives every voice a level of its own (0 to -11 dB) and changes
// them all once a second, so that each change ramps: the cost of shaped
// levels beside the same count at the design level.
// Usage: bench_realtime_voices [--seconds 30] [--trials 3] [--counts 0,16,256,512,768,1000,1500,2000]
//                              [--peer-voices 16] [--media DIR] [--levels] [--check]
#include "BenchSupport.h"
#include "Signal.h"

#include "audio/Engine.h"
#include "audio/Heap.h"
#include "audio/Output.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {
struct Trial {
    bool started = false;
    uint64_t underruns = 0;
    int lateCallbacks = 0;
    long worstLag = 0;
    size_t silentRuns = 0;
    size_t silentFrames = 0;
    double cpuShare = 0; // of one core
    bool clean() const { return started && underruns == 0 && lateCallbacks == 0 && silentRuns == 0; }
};

// The sound server holds three of the output's blocks: once the output is
// that far behind its best lead, the device has run dry. Anything less is
// the usual jitter of a callback that comes a little late and catches up.
constexpr long kBlocksHeld = 3;

bool gLevels = false;

// Levels 0 to -11 dB, a different one for each voice; turn shifts them all.
void shapeLevels(audio::Engine &engine, const std::vector<audio::VoiceId> &ids, int turn)
{
    for (size_t i = 0; i < ids.size(); ++i)
        engine.setGain(ids[i], 0.5f * std::pow(10.0f, -float((i + size_t(turn) * 5) % 12) / 20.0f));
}

Trial trial(const std::vector<std::string> &files, int voices, double seconds)
{
    Trial t;
    audio::Engine engine;
    auto output = audio::openOutput(engine);
    const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, size_t(voices), true);
    engine.start(ids, audio::Engine::now());
    t.started = voices == 0;
    for (int i = 0; i < 3000 && !t.started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t.started = engine.startedAt(ids.back()) >= 0 && engine.startedAt(ids.front()) >= 0;
    }
    if (gLevels)
        shapeLevels(engine, ids, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bench::Recorder recording(bench::monitorSource());
    bench::OutputWatch watch(engine, kBlocksHeld * output->blockFrames());
    const uint64_t u0 = engine.stats().underruns;
    const double c0 = bench::cpuSeconds() + recording.ownCpu();
    const auto w0 = std::chrono::steady_clock::now();
    if (gLevels) {
        for (int turn = 2; std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count() < seconds; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            shapeLevels(engine, ids, turn);
        }
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    watch.stop();
    const double cpu = bench::cpuSeconds() - c0 - watch.ownCpu() - recording.ownCpu();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    t.underruns = engine.stats().underruns - u0;
    t.lateCallbacks = watch.lateCallbacks();
    t.worstLag = watch.worstLag();
    t.cpuShare = cpu / wall;
    recording.stop();
    if (voices > 0) {
        // The first and last 50 ms may hold the recorder's own start and end.
        const size_t edge = bench::kRate / 20;
        const auto runs = recording.frames() > 2 * edge
                              ? bench::silentRuns(recording.samples(), edge, recording.frames() - edge)
                              : std::vector<std::pair<size_t, size_t>>{{0, recording.frames()}};
        t.silentRuns = runs.size();
        for (const auto &r : runs)
            t.silentFrames += r.second;
    }
    return t;
}
} // namespace

int main(int argc, char **argv)
{
    const double seconds = bench::option(argc, argv, "seconds", 30);
    const int trials = int(bench::option(argc, argv, "trials", 3));
    const std::vector<int> peerCounts = bench::listOption(argc, argv, "peer-voices", "16");
    const std::vector<int> counts = bench::listOption(argc, argv, "counts", "0,16,256,512,768,1000,1500,2000");
    if (seconds < 2 || trials < 1 || counts.empty()) {
        std::fprintf(stderr, "usage: bench_realtime_voices [--seconds S>=2] [--trials N>=1] [--counts 0,16,...]\n");
        return 2;
    }
    const std::string dir = bench::mediaDir(argc, argv);
    const auto files = bench::mp3Files(dir, 64, 20);
    gLevels = bench::flag(argc, argv, "levels");
    std::printf("levels: %s\n", gLevels ? "every voice its own, changed every second" : "all at the design level");

    std::printf("heap: %s\n", audio::heapName());
    // GStreamer's share of a core per stream, by stream count.
    std::vector<std::pair<int, double>> peers;
    for (int p : peerCounts) {
        if (p <= 0)
            continue;
        const auto longFiles = bench::mp3Files(dir, p, int(seconds));
        const auto shortFiles = bench::mp3Files(dir, p, 1);
        const double work = bench::peerWorkCpu(bench::gstreamerMix(longFiles, "pulsesink"),
                                               bench::gstreamerMix(shortFiles, "pulsesink"), 1);
        const double perStream = work >= 0 ? work / (seconds - 1) / p : -1;
        peers.emplace_back(p, perStream);
        std::printf("GStreamer audiomixer, %d streams to the same sound server: %.3f%% of a core per stream\n", p,
                    100 * perStream);
    }
    // The peer nearest below the count (or the smallest), for the ratio.
    const auto peerFor = [&](int n) {
        const std::pair<int, double> *best = nullptr;
        for (const auto &p : peers) {
            if (!best || (p.first <= n && (best->first > n || p.first > best->first)))
                best = &p;
        }
        return best;
    };
    // One stream decoded and thrown away, as fast as it goes: what a voice
    // costs at the least, timed now.
    const std::string mpg123 = "mpg123 -q -t ";
    const std::string longFile = bench::mp3Files(dir, 1, 60).front();
    const std::string shortFile = bench::mp3Files(dir, 1, 1).front();
    constexpr int kPasses = 5;
    std::string passes = mpg123;
    for (int i = 0; i < kPasses; ++i)
        passes += longFile + " ";
    const auto bareDecode = [&] {
        const double work = bench::peerWorkCpu(passes, mpg123 + shortFile, 1);
        return work > 0 ? work / (kPasses * 60 - 1) : -1;
    };

    int sustained = 0;
    double fixedCost = -1;
    std::vector<double> allBare;
    std::vector<std::pair<int, double>> perVoice;
    for (int n : counts) {
        int clean = 0;
        std::vector<double> cpu, bare;
        for (int k = 1; k <= trials; ++k) {
            if (n > 0 && k == 1)
                bare.push_back(bareDecode());
            const Trial t = trial(files, n, seconds);
            if (n > 0)
                bare.push_back(bareDecode());
            clean += t.clean() ? 1 : 0;
            cpu.push_back(t.cpuShare);
            std::printf("%5d voices, trial %d: %s; underruns %llu, late callbacks %d (worst lag %ld frames), "
                        "silent stretches in the recording %zu (%zu frames), CPU %.1f%% of a core%s\n",
                        n, k, t.clean() ? "clean" : "FAILED", static_cast<unsigned long long>(t.underruns),
                        t.lateCallbacks, t.worstLag, t.silentRuns, t.silentFrames, 100 * t.cpuShare,
                        t.started ? "" : ", not all voices started");
            std::fflush(stdout);
        }
        const double share = bench::median(cpu);
        if (n == 0) {
            fixedCost = share;
            std::printf("    0 voices: fixed cost of the running output %.2f%% of a core\n", 100 * share);
        } else {
            const double bareCost = bench::median(bare);
            allBare.insert(allBare.end(), bare.begin(), bare.end());
            if (clean == trials)
                perVoice.emplace_back(n, share / n);
            std::printf("%5d voices: %d of %d trials clean; CPU %.1f%% of a core, %.3f%% per voice, %.2fx the bare "
                        "decode cost (mpg123 %.4f%% of a core per stream, median of %zu timings around the trials)",
                        n, clean, trials, 100 * share, 100 * share / n, bareCost > 0 ? share / n / bareCost : -1,
                        100 * bareCost, bare.size());
            if (const auto *p = peerFor(n))
                std::printf("; %.2fx GStreamer's %.3f%% per stream at %d", share / n / p->second, 100 * p->second,
                            p->first);
            // Voices that were not kept up did not get all the work they
            // needed: their figure says less than they would cost.
            std::printf("%s\n", clean == trials ? "" : " (not kept up in every trial: a floor)");
            if (clean == trials)
                sustained = std::max(sustained, n);
        }
        std::fflush(stdout);
    }
    std::printf("voices sustained in real time for %.0f s, %d of %d trials clean: %d", seconds, trials, trials,
                sustained);
    // Without 0 among the counts there is no fixed cost to print.
    if (fixedCost >= 0)
        std::printf(" (fixed cost %.2f%% of a core)", 100 * fixedCost);
    std::printf("\n");
    bench::Targets targets(argc, argv);
    const double bare = allBare.empty() ? -1 : bench::median(allBare);
    if (bare > 0) {
        const double ceiling = 2.0 / bare;
        std::printf("decode ceiling (2 cores over mpg123's %.4f%% of a core per stream): %.0f voices\n", 100 * bare,
                    ceiling);
        targets.atLeast("voices sustained as a share of the decode ceiling", sustained / ceiling, 0.85, "");
    } else {
        targets.notMeasured("voices sustained as a share of the decode ceiling", "no voice count or mpg123 timing");
    }
    // Only clean counts: a count that was not kept up did less work than it needed.
    for (const auto &[n, share] : perVoice) {
        if (n == 16)
            targets.atMost("CPU per voice at 16 voices", 100 * share, 0.12, "% of a core");
        if (n == 1000)
            targets.atMost("CPU per voice at 1000 voices", 100 * share, 0.075, "% of a core");
    }
    return targets.exitCode();
}
