#pragma once

#include "playback/PlayerStates.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <set>

class QAbstractItemModel;

namespace ui {
class ErrorTrap;
class CommandHost;
} // namespace ui

namespace playback {

class DelayDialog;

// The caption "Stop", in the user's language: the start button shows it
// while a start is in effect.
QString stopCaption();

// "Start Playing" / "Stop" and "Add Delay Between Each Play" of the main window.
//
// A start is in effect from the moment the button's caption turns to "Stop"
// until the stop puts the saved caption back; the caption shows it, the
// command keeps it (isStarted). The stop works from the instances that the
// start created, not from the list as it is at the press, so that removing
// or adding entries meanwhile can neither leave an instance playing out of
// reach nor make the stop fail on slots that were never loaded.
class StartStop : public QObject {
    Q_OBJECT
public:
    // `playlist` is the list's model: its entries show their instances' states.
    StartStop(ui::CommandHost &main, QAbstractItemModel &playlist);
    ~StartStop() override;

    // A start has happened and no stop since: the button reads "Stop".
    bool isStarted() const { return started_; }
    // Something of the start in effect can still be heard: a wait for the
    // next entry is pending, or an instance it started is waiting, playing or
    // looping (also to a missing device). False once every file is over or
    // will never sound, though the start stays in effect until the stop.
    bool sounding() const;

    void startOrStop(); // "Start Playing" / "Stop"
    void openDelayDialog(); // opens the delay dialog

    // Plays the entries in these rows (0-based) alone, each in an instance
    // of its own, whether a start is in effect or not: the button says
    // "Stop" from then on, and its stop ends these too. An entry that plays
    // already goes on; one that was stopped or has finished starts again.
    void playEntries(const QList<int> &rows);
    // Stops these entries' instances (ramped, not cut); the rest play on.
    void stopEntries(const QList<int> &rows);
    // As a soundboard's pad: stops them if any of them plays, else plays them.
    void toggleEntries(const QList<int> &rows);

    // The main window is closing: close the delay dialog, end any start sequence.
    void closeAll();

    // The delay dialog while it is open, else null.
    DelayDialog *delayDialog() const;
    // The slots whose instances the last start set up and no stop has released yet.
    const std::set<int> &startedSlots() const { return startedSlots_; }
    PlayerStates &playerStates() { return states_; }

signals:
    void startedChanged(bool started);
    // The start stopped issuing plays: sounding() may now turn false.
    void playbackChanged();

private:
    void startSequence(ui::ErrorTrap &trap);
    void stopSequence(ui::ErrorTrap &trap);
    // A slot for an entry played alone: its own slot by the start's rule
    // (row), else the first one free; -1 when none is.
    int freeSlot(int row) const;
    void setStarted(bool started);

    ui::CommandHost &main_;
    // The caption that the stop puts back; empty until the first start.
    QString savedCaption_;
    bool started_ = false;
    std::set<int> startedSlots_;
    // Counts starts and stops. A start sequence that finds it changed after
    // a wait knows that a stop (or the window's close) came in meanwhile.
    unsigned sequence_ = 0;
    // The start sequence that is still issuing plays (0: none): its waits
    // count as sound to come until a stop ends it.
    unsigned issuing_ = 0;
    QPointer<DelayDialog> delayDialog_;
    PlayerStates states_;
};

} // namespace playback
