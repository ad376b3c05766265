#pragma once

// The program's main window as main() builds it: the real event loop and the
// real player array on the sound device, with its own settings store. Only
// the dialogs and the shell are stand-ins, so that an unexpected message box
// cannot hold a benchmark up (what it would have shown is printed).

#include "../audio/BenchSupport.h"
#include "../audio/Signal.h"

#include "app/MainWindow.h"
#include "ui/Services.h"
#include "players/EnginePlayerArray.h"
#include "platform/QtEventLoop.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <memory>

namespace bench {

class WindowRig {
public:
    WindowRig();
    ~WindowRig();

    app::MainWindow &form() { return *form_; }
    players::EnginePlayerArray &players() { return *players_; }
    audio::Engine &engine() { return players_->engine(); }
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
    testenv::IsolatedSettings settings_;
    QTemporaryDir programFolder_;
    fakes::Dialogs dialogs_;
    fakes::Shell shell_;
    platform::QtEventLoop loop_;
    std::unique_ptr<players::EnginePlayerArray> players_;
    std::unique_ptr<ui::Services> services_;
    std::unique_ptr<app::MainWindow> form_;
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
