#pragma once

// The program's main window as main() builds it: the real event loop and the
// real player array on the sound device, with its own settings store and
// program folder. Only the dialogs and the shell are stand-ins, so that an
// unexpected message box cannot hold a run up. For the end-to-end tests and
// the benchmarks that play through the test sound server.

#include "app/MainWindow.h"
#include "platform/QtEventLoop.h"
#include "players/EnginePlayerArray.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "ui/Services.h"

#include <QTemporaryDir>
#include <memory>

namespace testenv {

struct DeviceWindowRig {
    // Started up (no start screen) and shown.
    DeviceWindowRig();
    // Closes the window, then lets the players go.
    ~DeviceWindowRig();
    DeviceWindowRig(const DeviceWindowRig &) = delete;
    DeviceWindowRig &operator=(const DeviceWindowRig &) = delete;

    IsolatedSettings settings;
    QTemporaryDir programFolder;
    fakes::Dialogs dialogs;
    fakes::Shell shell;
    platform::QtEventLoop loop;
    std::unique_ptr<players::EnginePlayerArray> players;
    std::unique_ptr<ui::Services> services;
    std::unique_ptr<app::MainWindow> form;
};

} // namespace testenv
