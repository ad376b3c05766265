// What showing the players' states in the list costs the GUI thread, on an
// offscreen main window with N entries playing (players that answer at once,
// so only the display is measured).
//
//   bench_row_states [--entries 1000] [--seconds 10] [--changes 50]
//
// 1. Playing, nothing changing: GUI-thread CPU over the given seconds while the
//    states are read every 200 ms, beside the same time with the display
//    switched off (as before it existed). The difference is its cost.
// 2. Every entry changing at once (as at a start or a stop): milliseconds per
//    read, repaint of the rows included, median of `changes` reads.
// The last line is the key figure: the share of one core that the display
// takes while nothing changes.

#include "app/Form1.h"
#include "playback/PlayerStates.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

double option(const QStringList &args, const char *name, double fallback)
{
    const int i = args.indexOf(QStringLiteral("--") + QLatin1String(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toDouble() : fallback;
}

// CPU seconds of the calling thread.
double threadCpu()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `seconds`; answers the GUI thread's CPU share of one core.
double runLoop(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpu();
    loop.exec();
    return (threadCpu() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    const int entries = int(option(args, "entries", 1000));
    const double seconds = option(args, "seconds", 10);
    const int changes = std::max(1, int(option(args, "changes", 50)));

    testenv::IsolatedSettings settings;
    QTemporaryDir folder;
    fakes::Platform fake;
    ui::Services services = fake.services(folder.path());
    app::Form1 form(services);
    form.show();
    QStringList paths;
    for (int i = 0; i < entries; ++i)
        paths << QStringLiteral("/music/Track %1.mp3").arg(i);
    form.playlist().appendMany(paths);
    QApplication::processEvents();

    form.startStop().PushButton2_Click(); // Start: every entry plays
    playback::PlayerStates &states = form.startStop().playerStates();
    QApplication::processEvents();
    std::printf("entries: %d, playing: %d, states shown: %d\n", entries, fake.players.loadedCount(),
                states.followed());

    const int queries0 = fake.players.statusQueries;
    const double withDisplay = runLoop(seconds);
    const int reads = (fake.players.statusQueries - queries0) / std::max(1, entries);
    std::printf("nothing changing, states read every %d ms: GUI thread %.3f %% of a core (%d reads in %.0f s)\n",
                playback::PlayerStates::kIntervalMs, withDisplay * 100, reads, seconds);

    // Every entry changes: alternately finished and playing.
    std::vector<double> ms;
    for (int k = 0; k < changes; ++k) {
        for (int slot = 0; slot < entries; ++slot) {
            if (k % 2 == 0)
                fake.players.setStatus(slot, {players::PlayState::Finished});
            else
                fake.players.setStatus(slot, {players::PlayState::Playing});
        }
        QElapsedTimer t;
        t.start();
        states.refresh();
        QApplication::processEvents(); // the repaint
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("all %d entries changing at once: %.2f ms per read, repaint included (median of %d)\n", entries,
                ms[ms.size() / 2], changes);

    // The same playing list with the display off, as before it existed.
    for (int slot = 0; slot < entries; ++slot)
        fake.players.setStatus(slot, {players::PlayState::Playing});
    states.clear();
    QApplication::processEvents();
    const double without = runLoop(seconds);
    std::printf("nothing changing, no state display:         GUI thread %.3f %% of a core\n", without * 100);
    std::printf("state display at %d playing entries: %.3f %% of a core (%.3f %% with, %.3f %% without)\n", entries,
                (withDisplay - without) * 100, withDisplay * 100, without * 100);
    return 0;
}
