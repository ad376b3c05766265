// What a move to another sound device loses: a signal whose every frame
// tells its own number plays on the sink "nul", is moved to a second sink
// while it plays, and back to the default; both sinks' monitors are recorded
// and the frames missing (or heard twice) around each move are counted.
// Needs the test sound server (scripts/test-env); loads and unloads the
// second sink itself.
// Usage: bench_device_move [--seconds 2] [--moves 3]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Output.h"
#include "support/Recorder.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kStep = 1024;            // frames per step of the slow ramp
constexpr int kPeriod = kStep * kStep; // frames before the numbers repeat

// 32-bit float stereo WAV: left a fast ramp over kStep frames, right a
// slow one over kPeriod, each from -0.25 to 0.25.
void writeCounter(const std::string &path, int frames)
{
    std::vector<float> data(size_t(frames) * 2);
    for (int n = 0; n < frames; ++n) {
        data[2 * size_t(n)] = float((n % kStep) * 0.5 / kStep - 0.25);
        data[2 * size_t(n) + 1] = float(((n / kStep) % kStep) * 0.5 / kStep - 0.25);
    }
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t bytes = uint32_t(data.size() * 4);
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(3), u16(2), u32(44100),
        u32(44100 * 8), u16(8), u16(32), out.write("data", 4), u32(bytes);
    out.write(reinterpret_cast<const char *>(data.data()), bytes);
}

// The number each recorded frame carries; -1 for silence.
std::vector<long> numbers(const std::vector<float> &rec)
{
    std::vector<long> at(rec.size() / 2, -1);
    for (size_t f = 0; f < at.size(); ++f) {
        const float l = rec[2 * f], r = rec[2 * f + 1];
        if (std::fabs(l) < 1e-6f && std::fabs(r) < 1e-6f)
            continue;
        const long fine = std::lround((l + 0.25) * kStep / 0.5), coarse = std::lround((r + 0.25) * kStep / 0.5);
        at[f] = coarse * kStep + fine;
    }
    return at;
}

long lastHeard(const std::vector<long> &n)
{
    for (size_t f = n.size(); f-- > 0;)
        if (n[f] >= 0)
            return n[f];
    return -1;
}

long firstHeard(const std::vector<long> &n)
{
    for (long v : n)
        if (v >= 0)
            return v;
    return -1;
}

std::string pactl(const std::string &arguments)
{
    std::string out;
    if (FILE *p = popen(("pactl " + arguments).c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            out += line;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("PULSE_SERVER")) {
        std::puts("needs the test sound server: run under scripts/test-env");
        return 2;
    }
    const double seconds = bench::option(argc, argv, "seconds", 2);
    const int moves = int(bench::option(argc, argv, "moves", 3));
    const std::string file = "/tmp/bench_device_move.wav";
    writeCounter(file, kPeriod);
    const std::string module = pactl("load-module module-null-sink sink_name=second rate=44100 channels=2");
    audio::Engine engine;
    auto output = audio::openOutput(engine);
    std::printf("output %s, block %d frames (%.1f ms)\n", output->description().c_str(), output->blockFrames(),
                output->blockFrames() * 1000.0 / 44100);
    const std::vector<audio::VoiceId> voice = bench::openVoices(engine, {file}, 1, true);
    engine.start(voice, audio::Engine::now());
    std::vector<double> gaps;
    for (int m = 0; m < moves; ++m) {
        const bool there = m % 2 == 0;
        testenv::Recorder from(there ? "nul.monitor" : "second.monitor");
        testenv::Recorder to(there ? "second.monitor" : "nul.monitor");
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        output->useDevice(there ? "second" : "nul");
        for (int i = 0; i < 500 && output->currentDevice() != (there ? "second" : "nul"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        from.stop();
        to.stop();
        const long last = lastHeard(numbers(from.samples())), first = firstHeard(numbers(to.samples()));
        // Numbers wrap after kPeriod frames; a move is far shorter.
        long missing = (first - last - 1 + kPeriod) % kPeriod;
        if (missing > kPeriod / 2)
            missing -= kPeriod;
        gaps.push_back(missing);
        std::printf("move %d (%s): last frame on the old sink %ld, first on the new %ld: %ld frames lost (%.1f ms)%s\n",
                    m + 1, there ? "to second" : "back to nul", last, first, missing, missing * 1000.0 / 44100,
                    missing < 0 ? " (heard twice)" : "");
    }
    output.reset();
    if (!module.empty())
        pactl("unload-module " + module);
    std::remove(file.c_str());
    double worst = 0;
    for (double g : gaps)
        worst = std::max(worst, std::fabs(g));
    std::printf("largest gap at a move: %.0f frames (%.1f ms), one block is %d\n", worst, worst * 1000.0 / 44100,
                1024);
    return 0;
}
