// Resident memory per voice with N looping MP3 voices playing, beside a
// GStreamer audiomixer pipeline's memory per stream (its peak with 64
// streams less its peak with one, over 63).
// Usage: bench_memory [--voices 1000] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Heap.h"

#include <cstdio>

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 1000));
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), 64, 20);

    long before, after;
    int ringFrames;
    {
        audio::Engine engine;
        ringFrames = engine.options().ringFrames;
        std::vector<float> block(4096 * 2);
        engine.renderOffline(block.data(), 4096);
        audio::releaseFreeMemory();
        before = bench::residentKiB();
        const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, size_t(voices), true);
        engine.startAtFrame(ids, -1);
        for (int i = 0; i < 44100 * 2 / 4096; ++i)
            engine.renderOffline(block.data(), 4096);
        after = bench::residentKiB();
    }
    const std::vector<std::string> one(files.begin(), files.begin() + 1);
    const bench::ChildRun g1 = bench::runMeasured(bench::gstreamerMix(one, "fakesink sync=false"));
    const bench::ChildRun g64 = bench::runMeasured(bench::gstreamerMix(files, "fakesink sync=false"));
    const double peer = g1.exitCode == 0 && g64.exitCode == 0 ? double(g64.maxRssKiB - g1.maxRssKiB) / 63.0 : -1;

    const double ring = double(ringFrames) * 2 * sizeof(float) / 1024.0;
    std::printf("heap: %s\n", audio::heapName());
    std::printf("resident before %ld KiB, with %d playing voices %ld KiB\n", before, voices, after);
    std::printf("decode-ahead ring per voice: %.0f KiB (%d frames)\n", ring, ringFrames);
    std::printf("GStreamer audiomixer peak: %ld KiB with 1 stream, %ld KiB with 64\n", g1.maxRssKiB, g64.maxRssKiB);
    std::printf("memory per voice at %d voices: %.0f KiB (GStreamer audiomixer %.0f KiB per stream)\n", voices,
                double(after - before) / voices, peer);
    return 0;
}
