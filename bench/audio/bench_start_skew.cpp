// Start skew of N MP3 voices started together, read from the sound: voice i
// plays a silent file with one click 64 x i frames after its start, so in
// the mix each click says on which frame its voice began. Offline (the
// real-time mixing path driven by the bench at the device's pace and kept
// in memory) and in real time (the engine on the sound device, recorded
// from the test sound server's null sink), beside GStreamer's audiomixer
// and ffmpeg's amix mixing the same files offline.
// Real time needs the test sound server: scripts/test-env build/bench/bench_start_skew
// Usage: bench_start_skew [--voices 64,1000] [--peers 64] [--media DIR] [--check]
#include "BenchSupport.h"
#include "Signal.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {
constexpr long kFirstClick = 4410;
constexpr long kSpacing = 64;

std::vector<std::string> paths(const std::vector<bench::ClickFile> &files)
{
    std::vector<std::string> p;
    for (const auto &f : files)
        p.push_back(f.path);
    return p;
}

std::string describe(const bench::StartsFound &found, size_t voices)
{
    if (found.missing)
        return std::to_string(found.missing) + " of " + std::to_string(voices) +
               " voices not within 32 frames of the first one's start";
    return std::to_string(found.skew) + " frames";
}

// The real-time mixing path (it never waits for a decoder) driven at the
// device's pace by a thread of our own and kept in memory: no sound server
// in the way, yet a voice that is late to its start shows in the mix. The
// files are opened and started while it runs, as a press does.
bench::StartsFound offline(const std::vector<bench::ClickFile> &files, double seconds)
{
    audio::Engine engine;
    constexpr int kBlock = 1024;
    std::vector<float> mix(size_t((seconds + 2) * bench::kRate) * 2);
    std::atomic<bool> done{false};
    std::thread device([&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at + kBlock * 2 <= mix.size(); at += kBlock * 2) {
            engine.render(mix.data() + at, kBlock);
            std::this_thread::sleep_until(t0 + std::chrono::duration<double>(double(at / 2 + kBlock) / bench::kRate));
        }
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double press = audio::Engine::now();
    std::vector<std::string> p = paths(files);
    const auto ids = bench::openVoices(engine, p, p.size(), false);
    engine.start(ids, press);
    device.join();
    return bench::startsFromClicks(mix, files, kSpacing, 0.5f);
}

struct RealTime {
    bench::StartsFound found;
    double pressToSound = -1; // s
    std::string output;
    size_t silentRuns = 0;
};

RealTime realTime(const std::vector<bench::ClickFile> &files, double seconds)
{
    RealTime result;
    audio::Engine engine;
    auto output = audio::openOutput(engine);
    result.output = output->description();
    bench::Recorder recording(bench::monitorSource());
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the output runs long before a press
    // As a press does: every file opened, then all started.
    const double press = bench::now();
    std::vector<std::string> p = paths(files);
    const auto ids = bench::openVoices(engine, p, p.size(), false);
    engine.start(ids, press);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 2.5));
    recording.stop();
    result.found = bench::startsFromClicks(recording.samples(), files, kSpacing, 0.5f);
    if (result.found.first >= 0)
        result.pressToSound = recording.timeOfFrame(double(result.found.first)) - press;
    return result;
}

bench::StartsFound peer(const std::string &command, const std::string &raw, const std::vector<bench::ClickFile> &files,
                        float gain)
{
    bench::StartsFound none;
    none.missing = int(files.size());
    if (bench::run(command) != 0)
        return none;
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> mix(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + long(mix.size() * sizeof(float)), reinterpret_cast<char *>(mix.data()));
    ::unlink(raw.c_str());
    return bench::startsFromClicks(mix, files, kSpacing, gain);
}
} // namespace

int main(int argc, char **argv)
{
    const std::vector<int> counts = bench::listOption(argc, argv, "voices", "64,1000");
    const int peerVoices = int(bench::option(argc, argv, "peers", 64));
    const std::string dir = bench::mediaDir(argc, argv);
    const bool canRecord = !bench::monitorSource().empty();
    bench::Targets targets(argc, argv);

    for (int voices : counts) {
        const double seconds = double(kFirstClick + kSpacing * voices) / bench::kRate + 0.5;
        const auto files = bench::clickFiles(dir, voices, kFirstClick, kSpacing, seconds);
        if (std::any_of(files.begin(), files.end(), [](const auto &f) { return f.clickFrame < 0; })) {
            std::printf("could not make the click files in %s\n", dir.c_str());
            return 1;
        }
        const bench::StartsFound off = offline(files, seconds);
        std::printf("%d voices, offline: skew %s\n", voices, describe(off, files.size()).c_str());
        const std::string what = "start skew of " + std::to_string(voices) + " voices started together";
        if (off.missing)
            targets.notMeasured(what + ", offline", describe(off, files.size()));
        else
            targets.atMost(what + ", offline", double(off.skew), 0, "frames");
        std::string realFigure = "not measured (no test sound server: run under scripts/test-env)";
        if (canRecord) {
            const RealTime rt = realTime(files, seconds);
            realFigure = describe(rt.found, files.size());
            if (rt.found.missing)
                targets.notMeasured(what + ", real time", realFigure);
            else
                targets.atMost(what + ", real time", double(rt.found.skew), 0, "frames");
            std::printf("%d voices, real time (%s, recorded): skew %s, first sound %.1f ms after the press\n", voices,
                        rt.output.c_str(), realFigure.c_str(), rt.pressToSound * 1000);
        }
        std::string peers;
        if (voices <= peerVoices) {
            const std::vector<std::string> p = paths(files);
            const std::string raw = dir + "/peer-mix.f32";
            const auto gst = peer(bench::gstreamerMix(p, "filesink location=" + raw), raw, files, 1.0f);
            const auto amix = peer(bench::ffmpegAmix(p, "-f f32le -ac 2 -ar 44100 -y " + raw), raw, files, 1.0f);
            peers = "; peers offline: GStreamer audiomixer " + describe(gst, files.size()) + ", ffmpeg amix " +
                    describe(amix, files.size());
        }
        std::printf("start skew from the signal, %d voices started together: offline %s, real time %s%s\n", voices,
                    describe(off, files.size()).c_str(), realFigure.c_str(), peers.c_str());
        std::fflush(stdout);
    }
    if (!canRecord)
        targets.notMeasured("start skew in real time", "no test sound server (run under scripts/test-env)");
    return targets.exitCode();
}
