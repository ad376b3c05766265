// The real main window playing N looping MP3 entries through the sound
// device into the test sound server, its GUI thread then blocked for a
// while, first asleep and then spinning. Counts, over the blocked time,
// the voices' underruns, the output's late callbacks and the stretches of
// digital silence in the recording.
// Needs the test environment: scripts/test-env build/bench/bench_gui_blocked
// Usage: bench_gui_blocked [--entries 16] [--block 2] [--media DIR]
#include "WindowRig.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int entries = int(bench::option(argc, argv, "entries", 16));
    const double block = bench::option(argc, argv, "block", 2.0);
    if (!bench::haveTestEnvironment()) {
        std::printf("needs an X server and the test sound server (run under scripts/test-env)\n");
        return 1;
    }
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), entries, 20);
    bench::WindowRig rig;
    rig.setEntries(files);
    rig.setLoop(true);
    rig.setDelay("0");
    rig.wait(1.0);
    rig.pressStartStop();
    rig.wait(1.5);

    bench::Recorder recording(bench::monitorSource());
    bench::OutputWatch watch(rig.engine(), 2048);
    rig.wait(0.2);
    const uint64_t u0 = rig.engine().stats().underruns;
    std::this_thread::sleep_for(std::chrono::duration<double>(block));
    const uint64_t u1 = rig.engine().stats().underruns;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(block);
    volatile double sink = 0;
    while (std::chrono::steady_clock::now() < end)
        sink = sink + 1.0;
    const uint64_t u2 = rig.engine().stats().underruns;
    rig.wait(0.2);
    watch.stop();
    recording.stop();
    rig.pressStartStop();
    rig.wait(0.2);
    rig.noMessages();

    const size_t edge = bench::kRate / 20;
    const auto runs = recording.frames() > 2 * edge
                          ? bench::silentRuns(recording.samples(), edge, recording.frames() - edge)
                          : std::vector<std::pair<size_t, size_t>>{{0, recording.frames()}};
    std::printf("output: %s, %d entries playing\n", qPrintable(rig.players().outputDescription()), entries);
    std::printf("GUI thread asleep %.1f s: %llu underruns\n", block, static_cast<unsigned long long>(u1 - u0));
    std::printf("GUI thread spinning %.1f s: %llu underruns\n", block, static_cast<unsigned long long>(u2 - u1));
    std::printf("late callbacks %d (worst lag %ld frames), silent stretches in the recording %zu\n",
                watch.lateCallbacks(), watch.worstLag(), runs.size());
    std::printf("GUI thread of the real window blocked 2 x %.1f s with %d entries playing: %llu underruns, %d late "
                "callbacks, %zu dropouts in the recording\n",
                block, entries, static_cast<unsigned long long>(u2 - u0), watch.lateCallbacks(), runs.size());
    return 0;
}
