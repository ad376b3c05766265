#pragma once

#include "players/PlayerArray.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace audio {
class Engine;
class Output;
} // namespace audio
namespace platform {
class EventLoop;
}

namespace players {

// The player instances as voices of one media engine. Plays issued before
// control returns to the event loop form one start group and begin on the
// same output frame; a play right after one of the loop's waits is placed at
// the moment the wait was meant to end (EventLoop::followOnTime), and in the
// output stream exactly the wait's length in frames after the group before
// it began, whatever the device or the event loop did in between (unless
// that frame has already gone out). The loop's clock is the engine's clock.
class EnginePlayerArray : public PlayerArray {
public:
    // Without an output, whoever owns the engine renders it (tests do this
    // offline). The output, when given, must drive this engine.
    EnginePlayerArray(platform::EventLoop &loop, std::unique_ptr<audio::Engine> engine,
                      std::unique_ptr<audio::Output> output);
    ~EnginePlayerArray() override;

    void load(int slot) override;
    void unload(int slot) override;
    bool exists(int slot) const override;
    void open(int slot, const QString &path) override;
    QString url(int slot) const override;
    void play(int slot) override;
    void stop(int slot) override;
    void setLoop(int slot, bool loop) override;
    void setGain(int slot, float gain) override;
    void setVolume(double volume) override;
    double volume() const override { return volume_; }
    void setFades(double fadeInSeconds, double fadeOutSeconds) override;
    PlayPosition position(int slot) const override;
    void shutdown() override;
    PlayerStatus status(int slot) const override;

    // Hands the pending start group to the engine. Runs by itself once
    // control is back in the event loop.
    void commitStartGroup();
    // The output frame on which the slot's current play began, or -1.
    int64_t startedAt(int slot) const;
    audio::Engine &engine() { return *engine_; }
    // "pulse:<sink>", "sdl:<driver>", "silent clock" or "none".
    QString outputDescription() const;

private:
    struct Instance {
        int voice = -1;
        QString url;
    };

    Instance &existing(int slot);
    const Instance &existing(int slot) const;
    void addToStartGroup(int slot);
    void removeFromStartGroup(int slot);

    platform::EventLoop &loop_;
    std::unique_ptr<audio::Engine> engine_;
    std::unique_ptr<audio::Output> output_;
    std::map<int, Instance> instances_;
    std::vector<int> startGroup_; // slots
    double startGroupTime_ = 0;
    bool startGroupFollowsWait_ = false;
    double startGroupWaitLength_ = 0;
    unsigned startGroupWait_ = 0; // the loop's wait count when the group began
    bool commitScheduled_ = false;
    // The group committed last: a group that follows a wait is placed the
    // wait's length in output frames after it began.
    int previousVoice_ = -1;
    double volume_ = 1.0;
    QObject timerContext_;
};

// The program's player array: the engine on the sound device, or on a silent
// clock when no device opens.
std::unique_ptr<EnginePlayerArray> createEnginePlayerArray(platform::EventLoop &loop);

} // namespace players
