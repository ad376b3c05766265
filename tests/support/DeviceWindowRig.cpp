/*
 * Builds the main window on a real player array and event loop, with fake dialogs and shell, and
 * tears it down in reverse: the window first, then the players.
 */
#include "support/DeviceWindowRig.h"

#include "settings/SettingsStore.h"

namespace testenv {

DeviceWindowRig::DeviceWindowRig()
{
    // Must come before startUp, or the start screen's wait would run.
    settings::write(settings::key::ShowAgain, "1"); // no start screen
    players = players::createEnginePlayerArray();
    // The random source always returns 0.5.
    services.reset(new ui::Services{dialogs, shell, loop, *players, programFolder.path(), [] { return 0.5; }});
    form = std::make_unique<app::MainWindow>(*services);
    form->startUp();
    form->show();
}

DeviceWindowRig::~DeviceWindowRig()
{
    form->close();
    form.reset();
    players->shutdown();
    players.reset();
}

} // namespace testenv
