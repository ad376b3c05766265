// The mix rendered to a file as "Render to File" does it: N looping MP3
// entries for the given length, timed on the wall clock and the processor,
// with the file's size; the last line gives how much faster than real time.
// Usage: bench_render_file [--voices 16] [--minutes 10] [--format wav|flac] [--media DIR]
#include "BenchSupport.h"

#include "audio/MixRender.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 16));
    const double minutes = bench::option(argc, argv, "minutes", 10);
    const bool flac = bench::option(argc, argv, "format", std::string("wav")) == "flac";
    const std::string dir = bench::mediaDir(argc, argv);
    const auto files = bench::mp3Files(dir, voices, 30);
    audio::RenderJob job;
    for (const std::string &file : files)
        job.voices.push_back({file, true, 0.5f, 0});
    job.frames = int64_t(minutes * 60 * job.sampleRate);
    job.format = flac ? audio::RenderFormat::Flac : audio::RenderFormat::Wav;
    job.path = dir + (flac ? "/bench_render.flac" : "/bench_render.wav");
    audio::RenderProgress progress;
    const double cpu0 = bench::cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const audio::RenderOutcome outcome = audio::renderToFile(job, progress);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = bench::cpuSeconds() - cpu0;
    struct stat st {};
    stat(job.path.c_str(), &st);
    std::printf("%d voices, %.1f min of mix as %s: result %d, %.1f MB\n", voices, minutes, flac ? "FLAC" : "WAV",
                int(outcome.result), st.st_size / 1e6);
    std::printf("wall %.1f s, processor %.1f s\n", wall, cpu);
    std::remove(job.path.c_str());
    std::printf("%.1f times faster than real time\n", minutes * 60 / wall);
    return outcome.result == audio::RenderResult::Done ? 0 : 1;
}
