#pragma once

#include "players/PlayerStatus.h"

#include <QString>

#include <functional>

namespace players {

class OutputDevices;

// When a play begins: a moment of the event loop's clock
// (platform::EventLoop::now, which is the engine's).
struct StartAt {
    StartAt(double moment, double waitedFrom = -1) : moment(moment), waitedFrom(waitedFrom) {}

    double moment;
    // For a play at the end of a wait, the moment the wait counted from:
    // the moment the plays before it were given. It then begins exactly the
    // wait's length after they began, to the frame, whatever the device or
    // the event loop did meanwhile. Negative for a play that follows none.
    double waitedFrom;
};

// The player instances of the main window, addressed by slot 0..32767.
// Slot 0 exists for the window's whole life; the others exist from load()
// to unload(). Every failure throws platform::Failure with a description
// fit for the error report:
//   - a slot above 32767 (or below 0): "Overflow"
//   - load() of a slot that exists: "Object already loaded"
//   - any other call on a slot that does not exist: "Control array element 'N' doesn't exist"
//   - unload(0): "Can't unload control array element '0': it is part of the window's design"
// A new instance has the design settings: no file, volume 50 of 100, play once.
class PlayerArray {
public:
    virtual ~PlayerArray() = default;

    virtual void load(int slot) = 0;
    virtual void unload(int slot) = 0;
    virtual bool exists(int slot) const = 0;

    // Opens the file and decodes ahead. The instance starts by itself (the
    // design's autostart), but a stop() in the same event handler means it is
    // never heard. A file that cannot be played gives a silent instance.
    virtual void open(int slot, const QString &path) = 0;
    virtual QString url(int slot) const = 0;

    // Starts the instance from the top at `at`. Plays given one moment
    // before control returns to the event loop begin together, on one
    // output frame.
    virtual void play(int slot, StartAt at) = 0;
    virtual void stop(int slot) = 0;
    virtual void setLoop(int slot, bool loop) = 0;
    // The instance's volume as a gain on its file (0.5 is the design's 50
    // of 100). Kept through stops and new files; heard at once while it
    // plays, over a ramp too short to hear as a click.
    virtual void setGain(int slot, float gain) = 0;

    // One volume over every instance, 0 to 1 (1: as designed).
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    // Called on the GUI thread when the volume was changed from outside
    // the program (the desktop's mixer), with the new volume.
    virtual void setVolumeListener(std::function<void(double)> listener) = 0;
    // Plays issued from now on fade in over fadeIn seconds; instances that
    // stop or go while they play fade out over fadeOut seconds (0: a
    // ramp of a few milliseconds, just enough not to click).
    virtual void setFades(double fadeInSeconds, double fadeOutSeconds) = 0;
    // Where the instance's play is; nothing played yet gives pass 0.
    virtual PlayPosition position(int slot) const = 0;

    // The sound devices the instances can play on; null where there is no
    // choice (no output, or tests).
    virtual OutputDevices *outputDevices() { return nullptr; }

    // Stops and releases every loaded instance (window close); slot 0 stays,
    // back to its design settings.
    virtual void shutdown() = 0;

    // What the instance is doing and whether it can be heard. Cheap enough to
    // ask for every instance several times a second; never fails: a slot that
    // does not exist answers an empty status.
    virtual PlayerStatus status(int slot) const = 0;
};

// Slot range shared by every implementation.
constexpr int kMaxSlot = 32767;

} // namespace players
