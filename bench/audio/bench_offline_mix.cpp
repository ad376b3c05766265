// Offline mix of N MP3 voices of S seconds each, in stream-seconds per
// CPU-second, beside `ffmpeg` amix and a GStreamer audiomixer pipeline
// mixing the same files in the same run. The peers are timed on the files
// and on 1 s files made the same way; the difference is their work on the
// audio alone, without process start-up.
// --engine-only mixes once through the engine and exits, so that the whole
// process can be timed beside a peer's from outside.
// --levels gives every voice a level of its own and changes them all about
// once a second of audio (each change ramps), for the cost of shaped levels.
// Usage: bench_offline_mix [--voices 16] [--seconds 60] [--runs 3] [--media DIR] [--engine-only] [--levels] [--check]
#include "BenchSupport.h"

#include "audio/Engine.h"

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 16));
    const int seconds = int(bench::option(argc, argv, "seconds", 60));
    const int runs = int(bench::option(argc, argv, "runs", 3));
    const std::string dir = bench::mediaDir(argc, argv);
    const auto files = bench::mp3Files(dir, voices, seconds);
    const auto shortFiles = bench::mp3Files(dir, voices, 1);

    const bool engineOnly = bench::flag(argc, argv, "engine-only");
    const bool levels = bench::flag(argc, argv, "levels");
    const auto shape = [](audio::Engine &e, const std::vector<audio::VoiceId> &ids, long turn) {
        for (size_t i = 0; i < ids.size(); ++i)
            e.setGain(ids[i], 0.5f * std::pow(10.0f, -float((i + size_t(turn) * 5) % 12) / 20.0f));
    };
    std::vector<double> engine, amix, gst;
    bool allEnded = true;
    for (int r = 0; r < runs; ++r) {
        const double c0 = bench::cpuSeconds();
        {
            audio::Engine e;
            const auto ids = bench::openVoices(e, files, files.size(), false);
            if (levels)
                shape(e, ids, 0);
            e.startAtFrame(ids, 0);
            std::vector<float> block(4096 * 2);
            const long total = long(seconds) * e.sampleRate() + 4096;
            for (long done = 0; done < total; done += 4096) {
                if (levels && done % (4096 * 11) == 0)
                    shape(e, ids, done / (4096 * 11));
                e.renderOffline(block.data(), 4096);
            }
            for (auto id : ids)
                allEnded = allEnded && !e.isPlaying(id);
        }
        engine.push_back(bench::cpuSeconds() - c0);
        if (engineOnly) {
            std::printf("engine: %.2f s CPU\n", engine.back());
            return 0;
        }
        amix.push_back(bench::peerWorkCpu(bench::ffmpegAmix(files, "-f null -"),
                                          bench::ffmpegAmix(shortFiles, "-f null -"), 1));
        gst.push_back(bench::peerWorkCpu(bench::gstreamerMix(files, "fakesink sync=false"),
                                         bench::gstreamerMix(shortFiles, "fakesink sync=false"), 1));
        std::printf("run %d: engine %.2f s, ffmpeg amix %.2f s, GStreamer audiomixer %.2f s CPU\n", r + 1,
                    engine.back(), amix.back(), gst.back());
    }
    const double streamSeconds = double(voices) * seconds;
    const double peerSeconds = double(voices) * (seconds - 1);
    const double e = streamSeconds / bench::median(engine);
    const double a = peerSeconds / bench::median(amix);
    const double g = peerSeconds / bench::median(gst);
    std::printf("files: %d MP3 (128 kbps stereo) x %d s; engine voices all ended: %s\n", voices, seconds,
                allEnded ? "yes" : "no");
    std::printf("stream-seconds per CPU-second (median of %d): engine %.0f, ffmpeg amix %.0f, GStreamer audiomixer %.0f\n",
                runs, e, a, g);
    std::printf("offline mix of %d x %d s: engine %.0f stream-s per CPU-s (ffmpeg amix %.0f, GStreamer %.0f)\n", voices,
                seconds, e, a, g);
    bench::Targets targets(argc, argv);
    if (allEnded)
        targets.atLeast("offline mix", e, 1400, "stream-s per CPU-s");
    else
        targets.notMeasured("offline mix", "some voice did not play to its end");
    return targets.exitCode();
}
