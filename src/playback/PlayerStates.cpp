/*
 * Keeps one Watch per player slot: a persistent index to the playlist entry the slot plays, the
 * last status written there, and whether its play was issued. follow() binds a slot, sets its gain
 * and starts reading. refresh() then reads each slot, both from the timer and from one queued
 * zero-delay call, and writes only changed statuses into the list under kPlayerStatusRole. It
 * stops the timer once every status is settled. The model's dataChanged, rowsRemoved and
 * modelReset signals reapply gains; clear() blanks every entry and ends reading.
 */
#include "playback/PlayerStates.h"

#include "platform/Failure.h"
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
    connect(&list_, &QAbstractItemModel::dataChanged, this, &PlayerStates::levelsChanged);
    // An entry that goes may take the last solo with it: the others sound again.
    connect(&list_, &QAbstractItemModel::rowsRemoved, this, [this] {
        // anySolo_ holds the solo state the gains were last computed with. For example, when the
        // only soloed entry is removed, kAnySoloRole turns false while anySolo_ is still true, and
        // every slot is made audible again.
        if (list_.data({}, players::kAnySoloRole).toBool() != anySolo_)
            applyAllGains();
    });
    connect(&list_, &QAbstractItemModel::modelReset, this, &PlayerStates::applyAllGains);
}

PlayerStates::~PlayerStates() = default;

void PlayerStates::follow(int slot, int row)
{
    const QModelIndex entry = list_.index(row, 0);
    // A negative slot or a row outside the list is ignored.
    if (slot < 0 || !entry.isValid())
        return;
    // The vector grows to slot + 1; the new Watches have invalid entries and count as not
    // followed.
    if (slot >= static_cast<int>(watches_.size()))
        watches_.resize(slot + 1);
    // A slot given another file plays that one only.
    Watch &w = watches_[slot];
    // The entry the slot showed before is reset to an empty status, so it stops showing a state it
    // no longer has.
    show(w, {});
    // started is false, so the entry shows Waiting until started(slot) is called.
    w = Watch{QPersistentModelIndex(entry), {}, false};
    applyGain(slot);
    keepReading();
}

void PlayerStates::applyGain(int slot)
{
    const Watch &w = watches_[size_t(slot)];
    if (!w.entry.isValid())
        return;
    // anySolo_ is refreshed on every gain, so the comparisons in the signal handlers test against
    // the last applied state.
    anySolo_ = list_.data({}, players::kAnySoloRole).toBool();
    // For example, with entry A soloed and entry B neither muted nor soloed, anySolo_ is true and
    // B is not heard.
    const bool heard = !w.entry.data(players::kMutedRole).toBool() &&
                       (!anySolo_ || w.entry.data(players::kSoloRole).toBool());
    try {
        players_.setGain(slot, players::gainFor(w.entry.data(players::kLevelRole).toDouble(), heard));
    } catch (const platform::Failure &) {
        // The slot went (a stop unloaded it): nothing plays there to shape.
    }
}

void PlayerStates::applyAllGains()
{
    for (int slot = 0; slot < static_cast<int>(watches_.size()); ++slot)
        applyGain(slot);
}

void PlayerStates::levelsChanged(const QModelIndex &first, const QModelIndex &last, const QList<int> &roles)
{
    // A solo change, or a change in whether any entry is soloed, can alter every slot's gain, so
    // all slots are redone.
    if (roles.contains(players::kSoloRole) || list_.data({}, players::kAnySoloRole).toBool() != anySolo_) {
        applyAllGains();
        return;
    }
    // Changes to other roles only, such as the status that show() writes, leave gains alone.
    if (!roles.contains(players::kLevelRole) && !roles.contains(players::kMutedRole))
        return;
    for (int slot = 0; slot < static_cast<int>(watches_.size()); ++slot) {
        const QPersistentModelIndex &entry = watches_[size_t(slot)].entry;
        // Only slots whose entry lies in the changed range first..last get a new gain.
        if (entry.isValid() && entry.row() >= first.row() && entry.row() <= last.row())
            applyGain(slot);
    }
}

int PlayerStates::slotOf(int row) const
{
    for (int slot = 0; slot < static_cast<int>(watches_.size()); ++slot) {
        const QPersistentModelIndex &entry = watches_[size_t(slot)].entry;
        // Slots are searched in order; the first slot whose valid entry is in that row wins.
        if (entry.isValid() && entry.row() == row)
            return slot;
    }
    return -1;
}

std::optional<players::PlayPosition> PlayerStates::positionOf(int row) const
{
    const int slot = slotOf(row);
    // Until its play is issued, a slot reports no position.
    if (slot < 0 || !watches_[size_t(slot)].started)
        return std::nullopt;
    return players_.position(slot);
}

int PlayerStates::followed() const
{
    // A removed entry's persistent index becomes invalid, so it is not counted.
    return static_cast<int>(std::count_if(watches_.begin(), watches_.end(), [](const Watch &w) { return w.entry.isValid(); }));
}

void PlayerStates::started(int slot)
{
    // Slots never given to follow() are ignored.
    if (slot < 0 || slot >= static_cast<int>(watches_.size()))
        return;
    watches_[slot].started = true;
    keepReading();
}

void PlayerStates::clear()
{
    timer_.stop();
    // Each entry is blanked while its Watch still holds the entry's index; after clear() the
    // vector is empty.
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
    // An unchanged status is not written, so the list is not told of a change that did not happen.
    if (watch.shown == status)
        return;
    watch.shown = status;
    if (watch.entry.isValid())
        list_.setData(watch.entry, QVariant::fromValue(status), players::kPlayerStatusRole);
}

void PlayerStates::refresh()
{
    // Clearing the flag first lets a later keepReading() queue another immediate read.
    refreshQueued_ = false;
    bool changing = false;
    for (int slot = 0; slot < static_cast<int>(watches_.size()); ++slot) {
        Watch &w = watches_[slot];
        // Not followed, or its entry has left the list.
        if (!w.entry.isValid())
            continue;
        show(w, statusOf(slot, w));
        // Reading goes on while any followed entry's status is not settled().
        changing = changing || !w.shown.settled();
    }
    // Every file over or never to sound: nothing left to read until the next start.
    if (!changing)
        timer_.stop();
}

void PlayerStates::keepReading()
{
    // An active timer is left running, so its 200 ms rhythm is not restarted.
    if (!timer_.isActive())
        timer_.start();
    // The first states show as soon as the command hands control back.
    if (!refreshQueued_) {
        refreshQueued_ = true;
        // Several follow() and started() calls within one command queue only this one zero-delay
        // read.
        QTimer::singleShot(0, this, &PlayerStates::refresh);
    }
}

} // namespace playback
