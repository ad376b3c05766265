#include "playback/PlayerStates.h"

#include "players/PlayerArray.h"

#include <QAbstractItemModel>

#include <algorithm>

namespace playback {

using players::PlayerStatus;
using players::PlayState;

PlayerStates::PlayerStates(players::PlayerArray &players, QAbstractItemModel &list, QObject *parent)
    : QObject(parent), players_(players), list_(list)
{
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PlayerStates::refresh);
}

PlayerStates::~PlayerStates() = default;

void PlayerStates::follow(int slot, int row)
{
    const QModelIndex entry = list_.index(row, 0);
    if (slot < 0 || !entry.isValid())
        return;
    if (slot >= static_cast<int>(watches_.size()))
        watches_.resize(slot + 1);
    // A slot given another file plays that one only.
    Watch &w = watches_[slot];
    show(w, {});
    w = Watch{QPersistentModelIndex(entry), {}, false};
    keepReading();
}

int PlayerStates::followed() const
{
    return static_cast<int>(std::count_if(watches_.begin(), watches_.end(), [](const Watch &w) { return w.entry.isValid(); }));
}

void PlayerStates::started(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(watches_.size()))
        return;
    watches_[slot].started = true;
    keepReading();
}

void PlayerStates::clear()
{
    timer_.stop();
    for (Watch &w : watches_)
        show(w, {});
    watches_.clear();
}

PlayerStatus PlayerStates::statusOf(int slot, const Watch &watch) const
{
    PlayerStatus status = players_.status(slot);
    // Held stopped by the start, its turn not yet come.
    if (!watch.started && status.silence == players::Silence::None)
        status.state = PlayState::Waiting;
    return status;
}

void PlayerStates::show(Watch &watch, const PlayerStatus &status)
{
    if (watch.shown == status)
        return;
    watch.shown = status;
    if (watch.entry.isValid())
        list_.setData(watch.entry, QVariant::fromValue(status), players::kPlayerStatusRole);
}

void PlayerStates::refresh()
{
    refreshQueued_ = false;
    bool changing = false;
    for (int slot = 0; slot < static_cast<int>(watches_.size()); ++slot) {
        Watch &w = watches_[slot];
        // Not followed, or its entry has left the list.
        if (!w.entry.isValid())
            continue;
        show(w, statusOf(slot, w));
        changing = changing || !w.shown.settled();
    }
    // Every file over or never to sound: nothing left to read until the next start.
    if (!changing)
        timer_.stop();
}

void PlayerStates::keepReading()
{
    if (!timer_.isActive())
        timer_.start();
    // The first states show as soon as the command hands control back.
    if (!refreshQueued_) {
        refreshQueued_ = true;
        QTimer::singleShot(0, this, &PlayerStates::refresh);
    }
}

} // namespace playback
