#pragma once

// The program's main window as main() builds it (testenv::DeviceWindowRig),
// with what the benchmarks do to it. What an unexpected message box would
// have shown is printed.

#include "../audio/BenchSupport.h"
#include "../audio/Signal.h"

#include "support/DeviceWindowRig.h"

namespace bench {

class WindowRig {
public:
    WindowRig();
    ~WindowRig();

    app::MainWindow &form() { return *rig_.form; }
    players::EnginePlayerArray &players() { return *rig_.players; }
    audio::Engine &engine() { return rig_.players->engine(); }
    // Replaces the playlist with these entries.
    void setEntries(const std::vector<std::string> &paths);
    void setLoop(bool on);
    void setDelay(const QString &text);
    // A click on "Start Playing" / "Stop", as the mouse makes it; returns
    // when the handler does.
    void pressStartStop();
    bool playing() const;
    // Runs the event loop for a while.
    void wait(double seconds);
    // Prints and forgets what message boxes the commands showed; true if none.
    bool noMessages();

private:
    testenv::DeviceWindowRig rig_;
};

// Watches the GUI thread from its own event loop: a timer that should fire
// every millisecond notes how long it went without firing.
class GuiStallWatch {
public:
    GuiStallWatch();
    ~GuiStallWatch();
    void reset();
    // The longest time the event loop went without handling the timer.
    double longestStall() const { return longest_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double last_ = 0;
    double longest_ = 0;
};

// The test environment's X server and sound server must be there.
bool haveTestEnvironment();

} // namespace bench
