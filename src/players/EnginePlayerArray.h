#pragma once

#include "players/PlayerArray.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace audio {
class Engine;
class Output;
} // namespace audio

namespace players {

class EngineOutputDevices;

// The player instances as voices of one media engine. Plays given one moment
// before control returns to the event loop form one start group and begin on
// the same output frame. A group at the end of a wait that counted from the
// group before it is placed in the output stream exactly the wait's length
// after that group began, in frames, whatever the device or the event loop
// did in between (unless that frame has already gone out, or that group has
// not begun); any other group goes where the engine maps its moment onto the
// output clock. An open's autostart joins the plays pending, or begins now.
class EnginePlayerArray : public PlayerArray {
public:
    // Without an output, whoever owns the engine renders it (tests do this
    // offline). The output, when given, must drive this engine.
    EnginePlayerArray(std::unique_ptr<audio::Engine> engine, std::unique_ptr<audio::Output> output);
    ~EnginePlayerArray() override;

    void load(int slot) override;
    void unload(int slot) override;
    bool exists(int slot) const override;
    void open(int slot, const QString &path) override;
    QString url(int slot) const override;
    void play(int slot, StartAt at) override;
    void stop(int slot) override;
    void setLoop(int slot, bool loop) override;
    void setGain(int slot, float gain) override;
    void setVolume(double volume) override;
    double volume() const override { return volume_; }
    void setVolumeListener(std::function<void(double)> listener) override;
    void setFades(double fadeInSeconds, double fadeOutSeconds) override;
    PlayPosition position(int slot) const override;
    void shutdown() override;
    PlayerStatus status(int slot) const override;
    OutputDevices *outputDevices() override;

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
    void addToStartGroup(int slot, StartAt at);
    void removeFromStartGroup(int slot);
    // Files of stopped and unloaded instances close once the output has
    // handed their streams back, within a block or two: collect them then
    // rather than at the next start.
    // A voice at the design gain.
    int newVoice();
    void releaseSoon();
    // Some instance plays, or is about to.
    bool anythingPlays() const;
    // On the GUI thread: the desktop's mixer set the stream's volume.
    void takeVolumeNews();

    std::unique_ptr<audio::Engine> engine_;
    std::unique_ptr<audio::Output> output_;
    std::unique_ptr<EngineOutputDevices> devices_;
    std::map<int, Instance> instances_;
    std::vector<int> startGroup_; // slots
    double startGroupTime_ = 0;
    double startGroupWaitedFrom_ = -1;
    bool commitScheduled_ = false;
    // The group committed last (one of its voices, and its moment): a group
    // that waited from that moment is placed after it in output frames.
    int previousVoice_ = -1;
    double previousTime_ = 0;
    double volume_ = 1.0;
    // What the output had counted when last told to the log.
    unsigned outputLost_ = 0, outputBack_ = 0;
    std::function<void(double)> volumeListener_;
    // A change from the desktop's mixer is on its way to the GUI thread.
    std::atomic<bool> volumeNews_{false};
    QObject timerContext_;
    QTimer releaseTimer_;
    QTimer trimTimer_;
    int releaseTicks_ = 0;
    size_t releasingBefore_ = 0;
    double fadeOutSeconds_ = 0;
};

// The program's player array: the engine on the sound device, or on a silent
// clock when no device opens.
std::unique_ptr<EnginePlayerArray> createEnginePlayerArray();

} // namespace players
