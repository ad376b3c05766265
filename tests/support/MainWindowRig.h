#pragma once

// The main window over fake platform parts, with its own settings store and
// program folder. Test files extend it with their own helpers.

#include "app/MainWindow.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct MainWindowRig {
    testenv::IsolatedSettings settings;
    QTemporaryDir programFolder;
    fakes::Platform platform;
    ui::Services services = platform.services(programFolder.path());
    std::unique_ptr<app::MainWindow> form = std::make_unique<app::MainWindow>(services);

    playlist::Playlist &list() { return form->playlist(); }
    fakes::Dialogs &dialogs() { return platform.dialogs; }

    // Starts the window as the program does, without the start screen, and
    // waits until it is the active window. False if it never became that.
    bool startActive()
    {
        settings::write(settings::key::ShowAgain, QStringLiteral("1"));
        form->startUp();
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
};
