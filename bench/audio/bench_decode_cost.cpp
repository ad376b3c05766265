// Cost of N MP3 voices rendered offline against decoding the same files with
// `ffmpeg -threads 1 -i f -f null -`, measured in the same run.
// Usage: bench_decode_cost [--voices 64] [--seconds 60] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 64));
    const int seconds = int(bench::option(argc, argv, "seconds", 60));
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), voices, seconds);

    const double c0 = bench::childCpuSeconds();
    for (const auto &f : files)
        bench::run("ffmpeg -nostdin -loglevel error -threads 1 -i " + f + " -f null -");
    const double ffmpegCpu = bench::childCpuSeconds() - c0;

    audio::Engine engine;
    const double e0 = bench::cpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, files.size(), false);
    engine.startAtFrame(ids, 0);
    std::vector<float> block(4096 * 2);
    const long total = long(seconds) * engine.sampleRate() + 4096;
    for (long done = 0; done < total; done += 4096)
        engine.renderOffline(block.data(), 4096);
    const double engineCpu = bench::cpuSeconds() - e0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    bool allEnded = true;
    for (auto id : ids)
        allEnded = allEnded && !engine.isPlaying(id);

    const double streamSeconds = double(voices) * seconds;
    std::printf("files: %d MP3 (128 kbps stereo) x %d s\n", voices, seconds);
    std::printf("ffmpeg -threads 1 -f null, summed CPU: %.2f s\n", ffmpegCpu);
    std::printf("engine offline render CPU (all threads): %.2f s, wall %.2f s, all voices ended: %s\n", engineCpu, wall,
                allEnded ? "yes" : "no");
    std::printf("engine stream-seconds per CPU-second: %.0f\n", streamSeconds / engineCpu);
    std::printf("ffmpeg stream-seconds per CPU-second: %.0f\n", streamSeconds / ffmpegCpu);
    std::printf("cost ratio engine/ffmpeg for %d voices x %d s: %.2f (%.0f stream-s per CPU-s)\n", voices, seconds,
                engineCpu / ffmpegCpu, streamSeconds / engineCpu);
    return 0;
}
