// What showing the players' states in the list costs, in the real main
// window playing N looping MP3 entries through the sound device into the
// test sound server. The same playback is measured in turns with the state
// display on (states read every 200 ms) and switched off (as before it
// existed): the GUI thread's CPU and the whole program's, each as a share of
// one core. Also the time of the one read in which every entry's state
// changed at once, and of the list's repaint after it.
// Needs the test environment: scripts/test-env build/bench/bench_row_states
// Usage: bench_row_states [--entries 1000] [--seconds 10] [--rounds 3] [--media DIR]
#include "WindowRig.h"

#include "playback/PlayerStates.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Share {
    double gui = 0;     // of one core
    double program = 0; // of one core
};

Share measure(bench::WindowRig &rig, double seconds)
{
    QElapsedTimer wall;
    wall.start();
    const double gui0 = cpuSeconds(RUSAGE_THREAD), all0 = cpuSeconds(RUSAGE_SELF);
    rig.wait(seconds);
    const double w = double(wall.nsecsElapsed()) / 1e9;
    return {(cpuSeconds(RUSAGE_THREAD) - gui0) / w, (cpuSeconds(RUSAGE_SELF) - all0) / w};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int entries = int(bench::option(argc, argv, "entries", 1000));
    const double seconds = bench::option(argc, argv, "seconds", 10.0);
    const int rounds = std::max(1, int(bench::option(argc, argv, "rounds", 3)));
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

    playback::PlayerStates &states = rig.form().startStop().playerStates();
    rig.pressStartStop();
    // Every entry goes from no state to one: the largest read there is.
    QElapsedTimer first;
    first.start();
    states.refresh();
    const double readMs = double(first.nsecsElapsed()) / 1e6;
    first.restart();
    rig.form().playlistView()->viewport()->repaint();
    const double paintMs = double(first.nsecsElapsed()) / 1e6;
    rig.wait(2.0); // every voice sounding
    std::printf("%d entries looping, output %s, %d states shown\n", entries,
                qPrintable(rig.players().outputDescription()), states.followed());

    std::vector<double> guiOn, guiOff, allOn, allOff;
    for (int r = 0; r < rounds; ++r) {
        const Share on = measure(rig, seconds);
        // Off: the start stays in effect and every voice plays on; the list
        // no longer shows states and nothing reads them.
        states.clear();
        const Share off = measure(rig, seconds);
        guiOn.push_back(on.gui);
        guiOff.push_back(off.gui);
        allOn.push_back(on.program);
        allOff.push_back(off.program);
        std::printf("round %d: GUI thread %.3f %% on, %.3f %% off; program %.1f %% on, %.1f %% off\n", r + 1,
                    on.gui * 100, off.gui * 100, on.program * 100, off.program * 100);
        // On again: the entries of this start are followed anew.
        for (int slot = 0; slot < entries; ++slot) {
            states.follow(slot, slot);
            states.started(slot);
        }
        rig.wait(0.5);
    }
    rig.pressStartStop();
    rig.noMessages();
    std::printf("the read in which all %d states appeared: %.2f ms, then the list's repaint %.2f ms\n", entries,
                readMs, paintMs);
    std::printf("program (all threads), median: %.1f %% of a core with the state display, %.1f %% without\n",
                median(allOn) * 100, median(allOff) * 100);
    std::printf("GUI thread, median: %.3f %% of a core with the state display, %.3f %% without\n",
                median(guiOn) * 100, median(guiOff) * 100);
    std::printf("state display at %d playing entries: %+.3f %% of a core on the GUI thread\n", entries,
                (median(guiOn) - median(guiOff)) * 100);
    return 0;
}
