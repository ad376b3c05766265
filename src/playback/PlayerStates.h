#pragma once

#include "players/PlayerStatus.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

#include <optional>
#include <vector>

class QAbstractItemModel;

namespace players {
class PlayerArray;
}

namespace playback {

// Shows on each playlist entry what the player instance that a start gave
// it is doing, from the start until the stop.
//
// An instance is tied to the entry it was given, not to a row number: rows
// removed or added during playback move entries about, and the state moves
// with its entry (an entry removed takes its state with it; one added later
// has no instance and shows none). The players are read on the GUI thread
// every 200 ms while a start is in effect and something can still change;
// only entries whose state changed are written back to the list.
//
// Each instance also plays at its entry's level: given at follow(), and
// again whenever the entry's level, mute or solo changes (and, for solo,
// every other entry's too).
class PlayerStates : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 200;

    PlayerStates(players::PlayerArray &players, QAbstractItemModel &list, QObject *parent = nullptr);
    ~PlayerStates() override;

    // The start gave `slot` the file of the entry in `row` (0-based).
    void follow(int slot, int row);
    // The slot's play has been issued. Until then its entry waits, even if
    // the instance, holding its file stopped, says otherwise.
    void started(int slot);
    // A stop: every entry goes back to showing nothing and reading ends.
    void clear();

    // Reads every followed instance now and updates the entries that changed.
    void refresh();

    bool reading() const { return timer_.isActive(); }
    // How many entries still in the list have an instance of this start.
    int followed() const;
    // The slot whose instance plays the entry in `row`, or -1.
    int slotOf(int row) const;
    // Where the entry in `row` is in its file, if its instance plays.
    std::optional<players::PlayPosition> positionOf(int row) const;

private:
    struct Watch {
        QPersistentModelIndex entry; // invalid: not followed, or gone from the list
        players::PlayerStatus shown;
        bool started = false;
    };

    players::PlayerStatus statusOf(int slot, const Watch &watch) const;
    void show(Watch &watch, const players::PlayerStatus &status);
    void keepReading();
    void applyGain(int slot);
    void levelsChanged(const QModelIndex &first, const QModelIndex &last, const QList<int> &roles);
    void applyAllGains();

    players::PlayerArray &players_;
    QAbstractItemModel &list_;
    std::vector<Watch> watches_; // by slot
    QTimer timer_;
    bool refreshQueued_ = false;
    bool anySolo_ = false; // as the gains were last given
};

} // namespace playback
