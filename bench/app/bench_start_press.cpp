// A press of "Start Playing" in the real main window with N entries (delay
// 0, play once), played through the sound device into the test sound server
// and recorded. Entry i is a silent MP3 with one click 64 x i frames after
// its start, so the recording says on which frame each entry began. Prints,
// per trial, the time from the press to the frame on which the last entry
// began (all entries sounding), how far apart the entries began, and the
// longest the GUI thread went without handling events from the press on.
// Beside it, GStreamer's audiomixer playing the same files to the same sound
// server: from the launch of its process to its last first sound.
// Needs the test environment: scripts/test-env build/bench/bench_start_press
// Usage: bench_start_press [--entries 1000] [--trials 3] [--peer 1] [--media DIR]
#include "WindowRig.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr long kFirstClick = 4410;
constexpr long kSpacing = 64;

struct Press {
    double toSound = -1; // s, press to the last entry's start; -1 when some entry is missing
    double toFirst = -1; // s, press to the first entry's start
    double guiHeld = 0;  // s, the longest the event loop was held from the press on
    double handler = 0;  // s, the click handler alone
    // s, from the press to the moment the output renders the frame the entries
    // began on (the start's scheduling and its wait for every entry to be
    // ready), and from then until it is heard (the output's latency)
    double toStartFrame = -1, startFrameToHeard = -1;
    bench::StartsFound found;
};

Press pressOnce(bench::WindowRig &rig, const std::vector<bench::ClickFile> &files, double seconds)
{
    Press p;
    bench::Recorder recording(bench::monitorSource());
    rig.wait(0.5);
    bench::GuiStallWatch stalls;
    double pressed = 0;
    // Pressed from inside the event loop, so that the handler itself counts
    // as time the loop was held.
    QTimer::singleShot(50, [&] {
        stalls.reset();
        pressed = bench::now();
        rig.pressStartStop();
        p.handler = bench::now() - pressed;
    });
    rig.wait(seconds + 1.05);
    p.guiHeld = stalls.longestStall();
    const int64_t startFrame = rig.players().startedAt(0);
    const int64_t pressFrame = rig.engine().frameForTime(pressed);
    rig.pressStartStop(); // Stop
    rig.wait(0.3);
    recording.stop();
    p.found = bench::startsFromClicks(recording.samples(), files, kSpacing, 0.5f);
    if (p.found.first >= 0)
        p.toFirst = recording.timeOfFrame(double(p.found.first)) - pressed;
    if (p.found.first >= 0 && !p.found.missing)
        p.toSound = recording.timeOfFrame(double(p.found.first + p.found.skew)) - pressed;
    if (startFrame >= 0 && pressFrame >= 0 && p.toFirst >= 0) {
        p.toStartFrame = double(startFrame - pressFrame) / bench::kRate;
        p.startFrameToHeard = p.toFirst - p.toStartFrame;
    }
    return p;
}

std::string skewText(const bench::StartsFound &f)
{
    return f.missing ? std::to_string(f.missing) + " entries not within 32 frames of the first one's start"
                     : std::to_string(f.skew) + " frames apart";
}

// GStreamer mixing the files to the sound server, from its launch.
double peerToSound(const std::vector<bench::ClickFile> &files)
{
    std::vector<std::string> paths;
    for (const auto &f : files)
        paths.push_back(f.path);
    bench::Recorder recording(bench::monitorSource());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bench::ShellScript command(bench::gstreamerMix(paths, "pulsesink"));
    const double launched = bench::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.invocation().c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recording.stop();
    const auto found = bench::startsFromClicks(recording.samples(), files, kSpacing, 1.0f);
    std::printf("GStreamer audiomixer (exit %d): files began %s\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                skewText(found).c_str());
    if (found.first < 0 || found.missing)
        return -1;
    return recording.timeOfFrame(double(found.first + found.skew)) - launched;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int entries = int(bench::option(argc, argv, "entries", 1000));
    const int trials = int(bench::option(argc, argv, "trials", 3));
    const bool peer = bench::option(argc, argv, "peer", 1.0) != 0;
    if (!bench::haveTestEnvironment()) {
        std::printf("needs an X server and the test sound server (run under scripts/test-env)\n");
        return 1;
    }
    const double seconds = double(kFirstClick + kSpacing * entries) / bench::kRate + 0.5;
    const auto files = bench::clickFiles(bench::mediaDir(argc, argv), entries, kFirstClick, kSpacing, seconds);
    std::vector<std::string> paths;
    for (const auto &f : files)
        paths.push_back(f.path);

    bench::WindowRig rig;
    rig.setEntries(paths);
    rig.setLoop(false);
    rig.setDelay("0");
    rig.wait(1.0); // the program has been up for a while before anyone presses
    std::vector<double> toSound, held;
    for (int t = 1; t <= trials; ++t) {
        const Press p = pressOnce(rig, files, seconds);
        std::printf("trial %d: press to all %d entries sounding %.3f s (to the first %.3f s), GUI thread held %.3f s "
                    "(the click handler %.3f s); press to the start frame's rendering %.3f s, from there to heard "
                    "%.3f s; entries began %s; underruns so far %llu\n",
                    t, entries, p.toSound, p.toFirst, p.guiHeld, p.handler, p.toStartFrame, p.startFrameToHeard,
                    skewText(p.found).c_str(),
                    static_cast<unsigned long long>(rig.engine().stats().underruns));
        std::fflush(stdout);
        toSound.push_back(p.toSound < 0 ? 1e9 : p.toSound); // a failed trial counts as endless
        held.push_back(p.guiHeld);
        rig.wait(0.5);
    }
    rig.noMessages();
    double gst = -1;
    if (peer) {
        gst = peerToSound(files);
        std::printf("GStreamer audiomixer, %d files to the same sound server: launch to all sounding %.3f s\n", entries,
                    gst);
    }
    auto asText = [](double s) {
        char text[64];
        std::snprintf(text, sizeof text, s < 0 || s >= 1e9 ? "never (not all together)" : "%.3f s", s);
        return std::string(text);
    };
    std::printf("press of Start to all %d entries sounding (median of %d): %s, GUI thread held %.3f s "
                "(GStreamer launch to all sounding %s)\n",
                entries, trials, asText(bench::median(toSound)).c_str(), bench::median(held), asText(gst).c_str());
    return 0;
}
