#pragma once

// The main window over fake platform parts, with its own settings store and
// program folder. Test files extend it with their own helpers.

#include "app/Form1.h"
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
    std::unique_ptr<app::Form1> form = std::make_unique<app::Form1>(services);

    playlist::Playlist &list() { return form->playlist(); }
    fakes::Dialogs &dialogs() { return platform.dialogs; }
};
