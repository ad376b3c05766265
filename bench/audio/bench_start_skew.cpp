// Start skew of N voices started together, offline and through the real
// output (SDL device, or the silent clock when there is none).
// Usage: bench_start_skew [--voices 64] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {
int64_t skew(audio::Engine &engine, const std::vector<audio::VoiceId> &ids)
{
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (auto id : ids) {
        const int64_t f = engine.startedAt(id);
        if (f < 0)
            return -1;
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    return hi - lo;
}

} // namespace

int main(int argc, char **argv)
{
    const int voices = int(bench::option(argc, argv, "voices", 64));
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), voices, 10);

    int64_t offline;
    {
        audio::Engine engine;
        auto ids = bench::openVoices(engine, files, files.size(), false);
        engine.startAtFrame(ids, -1);
        std::vector<float> block(4096 * 2);
        engine.renderOffline(block.data(), 4096);
        offline = skew(engine, ids);
        std::printf("offline: %d voices, skew %lld frames\n", voices, static_cast<long long>(offline));
    }
    int64_t realtime;
    {
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the clock settle
        const double press = audio::Engine::now();
        auto ids = bench::openVoices(engine, files, files.size(), false); // opened and started at once, as a start press does
        engine.start(ids, press);
        for (int i = 0; i < 500 && skew(engine, ids) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        realtime = skew(engine, ids);
        std::printf("real time (%s): %d voices, skew %lld frames, first start %.1f ms after the press\n",
                    output->description().c_str(), voices, static_cast<long long>(realtime),
                    double(engine.startedAt(ids[0]) - engine.frameForTime(press)) / 44.1);
    }
    std::printf("start skew of %d voices started together: %lld frames\n", voices,
                static_cast<long long>(std::max(offline, realtime)));
    return 0;
}
