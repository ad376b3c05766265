// What the engine costs while nothing plays, and what resting costs the next
// start. Voices are loaded, played once and stopped; then the processor time
// and the wake-ups of this process (the engine, its output and its decoder
// workers) and of the sound server are counted, the server's beside its cost
// with no client at all. Then the voices are started again, after a long
// stop and, for comparison, while another voice keeps the output running:
// press to first sound in the recording, and their start skew.
// Needs the test sound server: scripts/test-env build/bench/bench_idle
// Usage: bench_idle [--voices 16] [--seconds 30] [--trials 3] [--media DIR] [--check]
#include "BenchSupport.h"
#include "Signal.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
constexpr long kFirstClick = 4410;
constexpr long kSpacing = 64;

struct Cost {
    double cpu = 0;        // seconds
    long wakeups = 0;      // voluntary context switches, all threads
};

Cost costOf(const std::string &pid)
{
    Cost c;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return c;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 0; i < 13 && fields >> f; ++i) {
        if (i == 11 || i == 12) // utime, stime
            ticks += std::atof(f.c_str());
    }
    c.cpu = ticks / double(sysconf(_SC_CLK_TCK));
    if (DIR *tasks = opendir(("/proc/" + pid + "/task").c_str())) {
        while (dirent *e = readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream status("/proc/" + pid + "/task/" + e->d_name + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    c.wakeups += std::atol(line.c_str() + 24);
            }
        }
        closedir(tasks);
    }
    return c;
}

// The sound server that PULSE_SERVER names: the pulseaudio process whose
// command line holds its socket's path.
std::string serverPid()
{
    const char *server = std::getenv("PULSE_SERVER");
    if (!server || std::strncmp(server, "unix:", 5) != 0)
        return {};
    const std::string socket = server + 5;
    std::string found;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
            std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmd.rfind("pulseaudio", 0) == 0 && cmd.find(socket) != std::string::npos)
                found = e->d_name;
        }
        closedir(proc);
    }
    return found;
}

struct Rates {
    double cpuPercent = -1;
    double wakeupsPerSecond = -1;
};

Rates measure(const std::string &pid, double seconds)
{
    const Cost a = costOf(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Cost b = costOf(pid);
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {100 * (b.cpu - a.cpu) / dt, double(b.wakeups - a.wakeups) / dt};
}

std::string loadNow()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

struct Press {
    double toSound = -1; // s
    int skew = -1;
};

// Starts the voices and reads the press's first sound and skew from the recording.
Press press(audio::Engine &engine, const std::vector<audio::VoiceId> &ids, const std::vector<bench::ClickFile> &files,
            double seconds)
{
    testenv::Recorder recording(bench::monitorSource());
    // parec takes a while to start on a busy machine.
    for (int i = 0; i < 500 && recording.framesSoFar() < size_t(bench::kRate / 5); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double at = audio::Engine::now();
    engine.start(ids, at);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 1));
    recording.stop();
    for (audio::VoiceId v : ids)
        engine.stop(v);
    Press p;
    const bench::StartsFound found = bench::startsFromClicks(recording.samples(), files, kSpacing, 0.5f);
    if (found.missing || found.first < 0)
        std::printf("  %d of %zu voices not found in the recording (%zu frames)\n", found.missing, files.size(),
                    recording.frames());
    if (found.first >= 0 && !found.missing) {
        p.toSound = recording.timeOfFrame(double(found.first)) - at;
        p.skew = int(found.skew);
    }
    return p;
}
} // namespace

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 16));
    const double seconds = bench::option(argc, argv, "seconds", 30);
    const int trials = int(bench::option(argc, argv, "trials", 3));
    bench::Targets targets(argc, argv);
    const std::string server = serverPid();
    if (server.empty() || bench::monitorSource().empty()) {
        targets.notMeasured("cost while stopped", "no test sound server (run under scripts/test-env)");
        return targets.exitCode();
    }
    const double clip = double(kFirstClick + kSpacing * voices) / bench::kRate + 0.3;
    const auto files = bench::clickFiles(bench::mediaDir(argc, argv), voices, kFirstClick, kSpacing, clip);
    std::vector<std::string> paths;
    for (const auto &f : files)
        paths.push_back(f.path);

    const std::string loadBefore = loadNow();
    const Rates alone = measure(server, seconds);
    std::printf("sound server with no client: %.3f %% of a core, %.1f wake-ups/s (load %s)\n", alone.cpuPercent,
                alone.wakeupsPerSecond, loadBefore.c_str());

    audio::Engine engine;
    auto output = audio::openOutput(engine);
    const auto ids = bench::openVoices(engine, paths, paths.size(), false);
    engine.start(ids, audio::Engine::now());
    std::this_thread::sleep_for(std::chrono::duration<double>(clip + 0.5));
    for (audio::VoiceId v : ids)
        engine.stop(v);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    engine.collectGarbage();

    const std::string self = std::to_string(getpid());
    const Cost selfBefore = costOf(self);
    const Rates serverStopped = measure(server, seconds);
    const Cost selfAfter = costOf(self);
    const Rates engineStopped{100 * (selfAfter.cpu - selfBefore.cpu) / seconds,
                              double(selfAfter.wakeups - selfBefore.wakeups) / seconds};
    std::printf("stopped with %d voices loaded (%s), %.0f s, load %s: engine %.3f %% of a core, %.1f wake-ups/s; "
                "sound server %.3f %%, %.1f wake-ups/s\n",
                voices, output->description().c_str(), seconds, loadNow().c_str(), engineStopped.cpuPercent,
                engineStopped.wakeupsPerSecond, serverStopped.cpuPercent, serverStopped.wakeupsPerSecond);
    targets.atMost("engine's processor time while stopped", engineStopped.cpuPercent, 0.05, "% of a core");
    targets.atMost("engine's wake-ups while stopped", engineStopped.wakeupsPerSecond, 2, "a second");
    targets.atMost("sound server's wake-ups while we are stopped", serverStopped.wakeupsPerSecond,
                   alone.wakeupsPerSecond * 1.1 + 1, "a second (its own with no client, +10 %)");

    // The same press while the output runs (a voice at level 0 keeps it
    // going) and after a long stop: what resting adds is the difference.
    std::vector<double> running, rested;
    int worstSkew = 0;
    for (int t = 0; t < trials; ++t) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Press after = press(engine, ids, files, clip);
        const audio::VoiceId keep = engine.createVoice();
        engine.open(keep, paths.front());
        engine.setLoop(keep, true);
        engine.setGain(keep, 0);
        engine.start({keep}, audio::Engine::now());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Press during = press(engine, ids, files, clip);
        engine.destroyVoice(keep);
        if (after.toSound < 0 || during.toSound < 0) {
            std::printf("  press to sound %.4f s after a stop, %.4f s while running\n", after.toSound, during.toSound);
            targets.notMeasured("press to first sound after a long stop", "a voice missing from the recording");
            return targets.exitCode();
        }
        std::printf("trial %d: press to first sound %.1f ms after a long stop, %.1f ms while the output runs; "
                    "skew %d and %d frames (load %s)\n",
                    t + 1, after.toSound * 1000, during.toSound * 1000, after.skew, during.skew, loadNow().c_str());
        rested.push_back(after.toSound);
        running.push_back(during.toSound);
        worstSkew = std::max({worstSkew, after.skew, during.skew});
    }
    const double added = (bench::median(rested) - bench::median(running)) * 1000;
    targets.atMost("start skew after a long stop", worstSkew, 0, "frames");
    targets.atMost("delay a long stop adds to the next start (medians)", added, 10, "ms");
    std::printf("stopped: engine %.3f %% of a core and %.1f wake-ups/s, sound server %.1f wake-ups/s (%.1f with no "
                "client); a long stop adds %.1f ms to the next start\n",
                engineStopped.cpuPercent, engineStopped.wakeupsPerSecond, serverStopped.wakeupsPerSecond,
                alone.wakeupsPerSecond, added);
    return targets.exitCode();
}
