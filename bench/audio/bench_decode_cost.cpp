// CPU per second of MP3 audio: one long file played through the engine
// (rendered offline, to its end) against `mpg123 -q -t` and
// `ffmpeg -threads 1 ... -f null -` decoding the same file, in the same run.
// The peers are timed on the long file and on a 1 s file made the same way;
// the difference is their work on the audio alone, without process start-up.
// --engine-only renders the file through the engine and exits, so that the
// whole process can be timed beside a peer's from outside.
// Usage: bench_decode_cost [--seconds 600] [--runs 3] [--media DIR] [--engine-only] [--check]
#include "BenchSupport.h"

#include "audio/Engine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Plays the file through a fresh engine to its end; the CPU it took.
double engineRun(const std::string &file, long &frames)
{
    const double c0 = bench::cpuSeconds();
    audio::Engine engine;
    const auto ids = bench::openVoices(engine, {file}, 1, false);
    engine.startAtFrame(ids, 0);
    std::vector<float> block(4096 * 2);
    frames = 0;
    while (engine.isPlaying(ids[0])) {
        engine.renderOffline(block.data(), 4096);
        frames += 4096;
    }
    return bench::cpuSeconds() - c0;
}
} // namespace

int main(int argc, char **argv)
{
    const int seconds = int(bench::option(argc, argv, "seconds", 600));
    const int runs = int(bench::option(argc, argv, "runs", 3));
    const std::string dir = bench::mediaDir(argc, argv);
    const std::string file = bench::mp3Files(dir, 1, seconds)[0];
    long frames = 0;
    if (bench::flag(argc, argv, "engine-only")) {
        const double cpu = engineRun(file, frames);
        std::printf("engine: %.3f s CPU for %.1f s of audio\n", cpu, double(frames) / 44100);
        return 0;
    }
    const std::string shortFile = bench::mp3Files(dir, 1, 1)[0];
    const std::string mpg123 = "mpg123 -q -t ";
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -threads 1 -i ";
    const std::string null = " -f null -";

    std::vector<double> engine, mpg, ff;
    for (int r = 0; r < runs; ++r) {
        engine.push_back(engineRun(file, frames));
        mpg.push_back(bench::peerWorkCpu(mpg123 + file, mpg123 + shortFile, 1));
        ff.push_back(bench::peerWorkCpu(ffmpeg + file + null, ffmpeg + shortFile + null, 1));
        std::printf("run %d: engine %.3f s, mpg123 %.3f s, ffmpeg %.3f s CPU\n", r + 1, engine.back(), mpg.back(),
                    ff.back());
    }
    const double audioSeconds = double(seconds - 1); // the peers' figures are for the difference
    const double e = bench::median(engine) / double(seconds);
    const double m = bench::median(mpg) / audioSeconds;
    const double f = bench::median(ff) / audioSeconds;
    std::printf("file: %d s MP3, 128 kbps stereo 44.1 kHz; engine played %.1f s of it\n", seconds,
                double(frames) / 44100);
    std::printf("CPU per second of audio (median of %d): engine %.3f ms, mpg123 -q -t %.3f ms, ffmpeg -threads 1 %.3f ms\n",
                runs, e * 1000, m * 1000, f * 1000);
    std::printf("real-time factor on one core: engine %.0fx, mpg123 %.0fx, ffmpeg %.0fx\n", 1 / e, 1 / m, 1 / f);
    std::printf("decode cost of one long MP3: engine %.2fx mpg123 -q -t, %.2fx ffmpeg -threads 1\n", e / m, e / f);
    bench::Targets targets(argc, argv);
    if (m > 0)
        targets.atMost("CPU of one long MP3 against mpg123 -q -t", e / m, 1.15, "x");
    else
        targets.notMeasured("CPU of one long MP3 against mpg123 -q -t", "mpg123 did not run");
    return targets.exitCode();
}
