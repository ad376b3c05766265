// Staggered starts through the real main window: N entries, a delay of d
// seconds typed as the setting, "Start Playing" pressed; played through the
// sound device into the test sound server and recorded. Every entry is a
// silent MP3 with one click at the same place, so the recorded clicks lie
// exactly d x 44 100 frames apart when the starts keep their distance.
// Measured quiet, then with every core kept busy by spinning processes.
// Needs the test environment: scripts/test-env build/bench/bench_stagger
// Usage: bench_stagger [--entries 6] [--delay 1] [--load 2] [--trials 3] [--media DIR]
#include "WindowRig.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {
constexpr long kClick = 4410;

// The largest distance error in frames, or -1 when a click is missing.
long staggerOnce(bench::WindowRig &rig, const bench::ClickFile &file, int entries, int delay, int load)
{
    const long planned = long(delay) * bench::kRate;
    bench::Recorder recording(bench::monitorSource());
    bench::OutputWatch watch(rig.engine(), 2048);
    rig.wait(0.5);
    std::vector<int64_t> placed(size_t(entries), -1);
    {
        std::unique_ptr<bench::BusyLoad> busy;
        if (load > 0)
            busy = std::make_unique<bench::BusyLoad>(load);
        rig.wait(0.2);
        rig.pressStartStop(); // returns after the last wait
        rig.wait(2.0);
        for (int i = 0; i < entries; ++i)
            placed[size_t(i)] = rig.players().startedAt(i);
    }
    watch.stop();
    rig.pressStartStop(); // Stop
    rig.wait(0.3);
    recording.stop();
    const auto peaks = bench::clickPeaks(recording.samples(), 0.25f * file.peak, bench::kRate / 2);
    std::printf("  %zu clicks found for %d entries", peaks.size(), entries);
    long worst = 0;
    for (size_t i = 1; i < peaks.size(); ++i) {
        const long error = peaks[i] - peaks[i - 1] - planned;
        std::printf("%s %+ld", i == 1 ? "; distance errors (frames):" : ",", error);
        worst = std::max(worst, std::labs(error));
    }
    // Where the engine itself put them, and whether the sound path stalled
    // (a stall in silence moves the later clicks without leaving a trace).
    std::printf("; the engine's own distances:");
    for (int i = 1; i < entries; ++i)
        std::printf(" %+lld", static_cast<long long>(placed[size_t(i)] - placed[size_t(i - 1)] - planned));
    std::printf("; late callbacks %d; underruns so far %llu\n", watch.lateCallbacks(),
                static_cast<unsigned long long>(rig.engine().stats().underruns));
    return int(peaks.size()) == entries ? worst : -1;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int entries = int(bench::option(argc, argv, "entries", 6));
    const int delay = int(bench::option(argc, argv, "delay", 1));
    const int load = int(bench::option(argc, argv, "load", 2));
    const int trials = int(bench::option(argc, argv, "trials", 3));
    if (!bench::haveTestEnvironment()) {
        std::printf("needs an X server and the test sound server (run under scripts/test-env)\n");
        return 1;
    }
    const auto file = bench::clickFiles(bench::mediaDir(argc, argv), 1, kClick, 0, 2.0)[0];
    bench::WindowRig rig;
    rig.setEntries(std::vector<std::string>(size_t(entries), file.path));
    rig.setLoop(false);
    rig.setDelay(QString::number(delay));
    rig.wait(2.0); // the program has been up for a while before anyone presses

    // The worst of the trials; a trial with a click missing makes it -1.
    auto worstOf = [&](int processes) {
        long worst = 0;
        for (int t = 1; t <= trials; ++t) {
            std::printf("%s, trial %d:\n", processes ? "loaded" : "quiet", t);
            const long w = staggerOnce(rig, file, entries, delay, processes);
            worst = worst < 0 || w < 0 ? -1 : std::max(worst, w);
            std::fflush(stdout);
        }
        return worst;
    };
    const long quiet = worstOf(0);
    const long loaded = worstOf(load);
    rig.noMessages();
    auto text = [](long worst) { return worst < 0 ? std::string("clicks missing") : std::to_string(worst) + " frames"; };
    std::printf("staggered starts, delay %d s, %d entries, %d trials, largest error against %d frames apart: "
                "quiet %s, %d cores kept busy %s\n",
                delay, entries, trials, delay * bench::kRate, text(quiet).c_str(), load, text(loaded).c_str());
    return 0;
}
