// Resident memory over many Start/Stop presses in the real main window, as a
// soundboard user makes them: N entries (looping MP3s), Start, a moment of
// sound, Stop, again. Prints the resident size every 100 cycles and the
// growth from cycle 100 to the last, which should stay within a couple of
// megabytes: anything a start leaves behind shows up here a thousandfold.
// Needs the test environment: scripts/test-env build/bench/bench_start_stop_memory
// Usage: bench_start_stop_memory [--cycles 1000] [--entries 8] [--sound 0.05] [--media DIR]
#include "WindowRig.h"


#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int cycles = int(bench::option(argc, argv, "cycles", 1000));
    const int entries = int(bench::option(argc, argv, "entries", 8));
    const double sound = bench::option(argc, argv, "sound", 0.05);
    if (!bench::haveTestEnvironment()) {
        std::printf("needs an X server and the test sound server (run under scripts/test-env)\n");
        return 1;
    }
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), entries, 5);
    bench::WindowRig rig;
    rig.setEntries(files);
    rig.setLoop(true);
    rig.setDelay("0");
    rig.wait(1.0);
    long at100 = 0;
    for (int c = 1; c <= cycles; ++c) {
        rig.pressStartStop(); // Start
        rig.wait(sound);
        rig.pressStartStop(); // Stop
        rig.wait(0.02);
        if (c % 100 == 0) {
            rig.wait(0.5); // what the stop let go of is collected and handed back
            const long kib = bench::residentKiB();
            if (c == 100)
                at100 = kib;
            std::printf("cycle %d: resident %ld KiB (%+ld KiB since cycle 100)\n", c, kib, c >= 100 ? kib - at100 : 0);
            std::fflush(stdout);
        }
    }
    rig.noMessages();
    if (cycles >= 200)
        std::printf("growth from cycle 100 to %d: %ld KiB (%.1f KiB a cycle)\n", cycles, bench::residentKiB() - at100,
                    double(bench::residentKiB() - at100) / (cycles - 100));
    return 0;
}
