/*
 * Extends MainWindowRig with shortcuts to the start/stop command, the fake players and the fake
 * event loop, plus helpers that fill the playlist, store a delay and report which player slots
 * started and when.
 */
#pragma once

// The main window over fake platform parts, with its own settings store.

#include "app/MainWindow.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"
#include "support/MainWindowRig.h"
#include "support/TestEnvironment.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

struct Rig : MainWindowRig {
    playback::StartStop &startStop() { return form->startStop(); }
    QString caption() const { return form->button(app::Command::StartOrStop)->text(); }
    fakes::PlayerArray &players() { return platform.players; }
    fakes::EventLoop &loop() { return platform.loop; }

    void addEntries(int n)
    {
        // Entries are numbered from 1, giving /music/1.mp3 through /music/n.mp3.
        for (int i = 1; i <= n; ++i)
            list().append(QStringLiteral("/music/%1.mp3").arg(i));
    }
    void press() { startStop().startOrStop(); }
    // The delay is stored as raw text under the Text1 key, the same key the delay dialog tests
    // read back.
    void setDelay(const QString &text) { settings::write(settings::key::Text1, text); }
    // The moments, relative to `origin`, at which the slots started, in order.
    QList<double> startOffsets(double origin) const
    {
        QList<double> offsets;
        // plays holds one record for each start in the order it happened, so offsets come out in
        // that order.
        for (const auto &[slot, at] : platform.players.plays)
            offsets << at.moment - origin;
        return offsets;
    }
    QList<int> startedSlotsInOrder() const
    {
        QList<int> order;
        for (const auto &[slot, at] : platform.players.plays)
            order << slot;
        return order;
    }
};
