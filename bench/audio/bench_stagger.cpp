// Staggered starts through the player array on the real output: each play
// follows a yielding wait of d seconds, as the start command does. Prints how
// far each start lands from d after the previous one.
// The program opens its output at start-up, seconds before any press; --settle
// waits that long after opening (0 shows the sound server's first second).
// Usage: bench_stagger [--voices 6] [--delay 1] [--settle 2] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "platform/QtEventLoop.h"
#include "players/EnginePlayerArray.h"

#include <QCoreApplication>
#include <QString>

#include <cmath>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int voices = int(bench::option(argc, argv, "voices", 6));
    const double delay = bench::option(argc, argv, "delay", 1.0);
    const double settle = bench::option(argc, argv, "settle", 2.0);
    const auto files = bench::mp3Files(bench::mediaDir(argc, argv), voices, 10);

    // The start command's waits: the program's event loop sleeping until each deadline.
    platform::QtEventLoop loop;
    auto players = players::createEnginePlayerArray(loop);
    std::printf("output: %s, settled %.1f s\n", qPrintable(players->outputDescription()), settle);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    for (int i = 0; i < voices; ++i) {
        if (i > 0)
            players->load(i);
        players->setUrl(i, QString::fromStdString(files[size_t(i)]));
        players->stop(i);
    }
    std::vector<int64_t> planned;
    for (int i = 0; i < voices; ++i) {
        players->setLoop(i, true);
        const double at = loop.followOnTime(loop.now());
        planned.push_back(players->engine().frameForTime(at + players->engine().options().schedulingLatency));
        players->play(i);
        loop.sleepUntil(loop.followOnTime(loop.now()) + delay);
    }
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const double rate = players->engine().sampleRate();
    std::printf("start 1 landed %.3f ms after its planned frame\n",
                double(players->startedAt(0) - planned[0]) / rate * 1000.0);
    double worst = 0;
    for (int i = 1; i < voices; ++i) {
        const double distance = double(players->startedAt(i) - players->startedAt(i - 1)) / rate;
        const double error = std::fabs(distance - delay) * 1000.0;
        worst = std::max(worst, error);
        std::printf("start %d: %.4f s after start %d (error %.3f ms); landed %.3f ms after its planned frame\n", i + 1,
                    distance, i, error, double(players->startedAt(i) - planned[size_t(i)]) / rate * 1000.0);
    }
    std::printf("underruns: %llu\n", static_cast<unsigned long long>(players->engine().stats().underruns));
    players->shutdown();
    std::printf("staggered start error, delay %.2f s, %d voices: max %.3f ms\n", delay, voices, worst);
    return 0;
}
