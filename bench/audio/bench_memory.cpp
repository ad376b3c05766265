// Resident memory per voice with N looping MP3 voices playing, against the
// design's target; beside it the same figure for this engine and for a
// GStreamer audiomixer pipeline taken the same way, from outside: each
// process's peak resident size with 64 streams less its peak with one, over
// 63 (peak against peak, so that neither side is judged on a different
// measure).
// --engine-only plays --voices voices for two seconds and exits (the child
// that the peak comparison runs).
// Usage: bench_memory [--voices 1000] [--media DIR] [--engine-only] [--check]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Heap.h"

#include <cstdio>

namespace {
// Resident KiB before and after `voices` voices played two seconds.
std::pair<long, long> play(const std::vector<std::string> &files, int voices)
{
    audio::Engine engine;
    std::vector<float> block(4096 * 2);
    engine.renderOffline(block.data(), 4096);
    audio::releaseFreeMemory();
    const long before = bench::residentKiB();
    const std::vector<audio::VoiceId> ids = bench::openVoices(engine, files, size_t(voices), true);
    engine.startAtFrame(ids, -1);
    for (int i = 0; i < 44100 * 2 / 4096; ++i)
        engine.renderOffline(block.data(), 4096);
    return {before, bench::residentKiB()};
}

double perStream(const bench::ChildRun &one, const bench::ChildRun &many)
{
    return one.exitCode == 0 && many.exitCode == 0 ? double(many.maxRssKiB - one.maxRssKiB) / 63.0 : -1;
}
} // namespace

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 1000));
    const std::string dir = bench::mediaDir(argc, argv);
    const auto files = bench::mp3Files(dir, 64, 20);
    if (bench::flag(argc, argv, "engine-only")) {
        play(files, voices);
        return 0;
    }

    const auto [before, after] = play(files, voices);
    const int ringFrames = audio::EngineOptions().ringFrames;
    const std::vector<std::string> one(files.begin(), files.begin() + 1);
    const std::string self = std::string(argv[0]) + " --media " + dir + " --engine-only --voices ";
    const bench::ChildRun e1 = bench::runMeasured(self + "1");
    const bench::ChildRun e64 = bench::runMeasured(self + "64");
    const bench::ChildRun g1 = bench::runMeasured(bench::gstreamerMix(one, "fakesink sync=false"));
    const bench::ChildRun g64 = bench::runMeasured(bench::gstreamerMix(files, "fakesink sync=false"));
    const double ours = perStream(e1, e64);
    const double peer = perStream(g1, g64);

    const double ring = double(ringFrames) * 2 * sizeof(float) / 1024.0;
    const double perVoice = double(after - before) / voices;
    std::printf("heap: %s\n", audio::heapName());
    std::printf("resident before %ld KiB, with %d playing voices %ld KiB\n", before, voices, after);
    std::printf("decode-ahead ring per voice: %.0f KiB (%d frames)\n", ring, ringFrames);
    std::printf("peak resident, 1 and 64 streams: engine %ld and %ld KiB, GStreamer audiomixer %ld and %ld KiB\n",
                e1.maxRssKiB, e64.maxRssKiB, g1.maxRssKiB, g64.maxRssKiB);
    std::printf("peak resident per stream from 1 to 64: engine %.0f KiB, GStreamer audiomixer %.0f KiB (%.2fx)\n", ours,
                peer, peer > 0 ? ours / peer : -1);
    std::printf("memory per voice at %d voices: %.0f KiB\n", voices, perVoice);
    bench::Targets targets(argc, argv);
    targets.atMost("memory per voice at " + std::to_string(voices) + " voices", perVoice, 160, "KiB");
    return targets.exitCode();
}
