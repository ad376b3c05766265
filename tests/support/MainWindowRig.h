#pragma once

// The main window over fake platform parts, with its own settings store and
// program folder. Test files extend it with their own helpers.

#include "app/MainWindow.h"
#include "playlist/Playlist.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>
#include <memory>

struct MainWindowRig {
    testenv::IsolatedSettings settings;
    QTemporaryDir programFolder;
    fakes::Platform platform;
    ui::Services services = platform.services(programFolder.path());
    std::unique_ptr<app::MainWindow> form = std::make_unique<app::MainWindow>(services);

    playlist::Playlist &list() { return form->playlist(); }
    fakes::Dialogs &dialogs() { return platform.dialogs; }
};
