// Resident memory per voice with N MP3 voices playing.
// Usage: bench_memory [--voices 256] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"

#include <cstdio>
#include <malloc.h>

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 256));
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), 64, 20);
    audio::Engine engine;
    std::vector<float> block(4096 * 2);
    engine.renderOffline(block.data(), 4096);
    malloc_trim(0);
    const long before = bench::residentKiB();
    const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, size_t(voices), true);
    engine.startAtFrame(ids, -1);
    for (int i = 0; i < 44100 * 2 / 4096; ++i)
        engine.renderOffline(block.data(), 4096);
    const long after = bench::residentKiB();
    const double ring = double(engine.options().ringFrames) * 2 * sizeof(float) / 1024.0;
    std::printf("resident before %ld KiB, with %d playing voices %ld KiB\n", before, voices, after);
    std::printf("decode-ahead ring per voice: %.0f KiB (%d frames)\n", ring, engine.options().ringFrames);
    std::printf("memory per voice at %d voices: %.0f KiB\n", voices, double(after - before) / voices);
    return 0;
}
