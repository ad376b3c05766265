#include "playback/StartStop.h"

#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "playback/DelayDialog.h"
#include "playback/WaitSeconds.h"
#include "players/PlayerArray.h"
#include "settings/Preferences.h"
#include "ui/ErrorReport.h"
#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"
#include "ui/Window.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>

namespace playback {

QString stopCaption() { return QCoreApplication::translate("playback::StartStop", "Stop"); }

namespace {

// The count a loop head takes. A head that fails enters the body, once.
int loopCount(ui::ErrorTrap &trap, int line, const std::function<int()> &count)
{
    return trap.value(line, count, 1);
}

} // namespace

StartStop::StartStop(ui::CommandHost &main, QAbstractItemModel &playlist)
    : main_(main), states_(main.services().players, playlist)
{
}

StartStop::~StartStop()
{
    delete delayDialog_.data();
}

DelayDialog *StartStop::delayDialog() const { return delayDialog_.data(); }

bool StartStop::sounding() const
{
    if (!started_)
        return false;
    if (issuing_ != 0 && issuing_ == sequence_)
        return true;
    const players::PlayerArray &players = main_.services().players;
    for (const int slot : startedSlots_) {
        const players::PlayerStatus status = players.status(slot);
        const bool canSound =
            status.silence == players::Silence::None || status.silence == players::Silence::NoOutputDevice;
        if (canSound && status.active())
            return true;
    }
    return false;
}

void StartStop::startOrStop()
{
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::startOrStop);
    // Past the last player slot every further entry fails the same way at the
    // same statements: one report each, not one per entry.
    trap.reportEachFailureOnce();

    // 100: an emptied list must not keep a running start from being stopped.
    if (trap.test(100, [&] { return main_.playlistCount() >= 1 || started_; })) {
        // 102
        if (trap.test(102, [&] { return !started_; }))
            startSequence(trap);
        else
            stopSequence(trap);
    } else {
        trap.run(144, [&] {
            main_.services().dialogs.messageBox(QCoreApplication::translate("playback::StartStop", "No files added."),
                                                platform::MessageStyle{},
                                                ui::kProductName);
        });
    }
}

void StartStop::startSequence(ui::ErrorTrap &trap)
{
    const unsigned sequence = ++sequence_;
    players::PlayerArray &players = main_.services().players;

    states_.clear();
    issuing_ = sequence;
    trap.run(104, [&] { savedCaption_ = main_.startButtonCaption(); });
    trap.run(106, [&] {
        main_.setStartButtonCaption(stopCaption());
        setStarted(true);
    });

    // Any statement that fails shows a report, and while it is up the user
    // (or the desktop's media keys) can press Stop: from then on this start
    // touches no instance, so nothing it opened is left sounding or held.
    const auto stopped = [&] { return sequence_ != sequence; };
    // Whatever this start holds, the stop releases: a slot is noted before
    // the statements that may report, so a stop during one finds it.
    const auto hold = [&](int slot) {
        if (slot <= players::kMaxSlot && players.exists(slot))
            startedSlots_.insert(slot);
    };

    // Prepare pass: every file is opened and held stopped before the first starts.
    const int prepareCount = loopCount(trap, 108, [&] { return main_.playlistCount(); });
    for (int i = 1; i <= prepareCount && !stopped(); ++i) {
        trap.run(110, [&] { main_.window().setMousePointer(ui::Pointer::Hourglass); });
        if (trap.test(112, [&] { return i == 1; })) {
            hold(0);
            trap.run(114, [&] {
                players.open(0, main_.playlistItem(1));
                states_.follow(0, 0);
            });
        } else {
            trap.run(116, [&] { players.load(i - 1); });
            if (stopped()) {
                // The stop came during this load's report and released what
                // was held then; the slot the report was about goes too.
                if (i - 1 <= players::kMaxSlot && players.exists(i - 1))
                    trap.run(140, [&] { players.unload(i - 1); });
                break;
            }
            hold(i - 1);
            trap.run(118, [&] {
                players.open(i - 1, main_.playlistItem(i));
                states_.follow(i - 1, i - 1);
            });
        }
        if (stopped())
            break;
        trap.run(120, [&] { players.stop(i - 1); });
    } // 122

    // Start pass: loop option and delay are read afresh for every entry, so
    // changes made during a wait apply to the entries not yet started.
    platform::EventLoop &loop = main_.services().loop;
    const int startCount = stopped() ? 0 : loopCount(trap, 124, [&] { return main_.playlistCount(); });
    int delay = 0;
    // Each entry is given the moment the wait before it was meant to end,
    // however late the loop woke, and the moment that wait counted from, so
    // that staggered starts keep their exact distance. After an error report
    // the user took their time over the box: from there on the entries count
    // from when it was closed.
    double startAt = loop.now();
    double waitedFrom = -1;
    int reportsBefore = trap.reportsShown();
    for (int i = 1; i <= startCount && !stopped(); ++i) {
        trap.run(124, [&] { players.setLoop(i - 1, main_.loopOption() == 1); });
        if (stopped())
            break;
        if (trap.reportsShown() != reportsBefore) {
            startAt = loop.now();
            waitedFrom = -1;
        }
        trap.run(126, [&] {
            players.play(i - 1, {startAt, waitedFrom});
            states_.started(i - 1);
        });
        // A delay that does not convert keeps the previous entry's value.
        trap.run(126, [&] { delay = settings::prefs::delay().value(); });
        // A stop pressed meanwhile has released these instances: the
        // entries not yet started stay silent.
        if (stopped())
            break;
        if (trap.reportsShown() != reportsBefore)
            startAt = loop.now();
        const double from = startAt;
        trap.run(126, [&] { startAt = waitSeconds(loop, from, delay); });
        if (startAt != from)
            waitedFrom = from;
        reportsBefore = trap.reportsShown();
    } // 128

    trap.run(130, [&] { main_.window().setMousePointer(ui::Pointer::Default); });
    if (issuing_ == sequence) {
        issuing_ = 0;
        emit playbackChanged();
    }
}

void StartStop::stopSequence(ui::ErrorTrap &trap)
{
    ++sequence_;
    players::PlayerArray &players = main_.services().players;

    trap.run(132, [&] {
        main_.setStartButtonCaption(savedCaption_);
        setStarted(false);
    });
    issuing_ = 0;

    // 134: the instances the start created, whatever the list holds now.
    const std::set<int> started = std::exchange(startedSlots_, {});
    for (const int slot : started) {
        if (trap.test(136, [&] { return slot == 0; }))
            trap.run(138, [&] { players.stop(0); });
        else
            trap.run(140, [&] { players.unload(slot); });
    } // 142
    states_.clear();
}

int StartStop::freeSlot(int row) const
{
    const players::PlayerArray &players = main_.services().players;
    const auto isFree = [&](int slot) {
        return !startedSlots_.count(slot) && (slot == 0 || !players.exists(slot));
    };
    if (row <= players::kMaxSlot && isFree(row))
        return row;
    for (int slot = 0; slot <= players::kMaxSlot; ++slot) {
        if (isFree(slot))
            return slot;
    }
    return -1;
}

void StartStop::playEntries(const QList<int> &rows)
{
    players::PlayerArray &players = main_.services().players;
    if (!started_) {
        savedCaption_ = main_.startButtonCaption();
        main_.setStartButtonCaption(stopCaption());
        setStarted(true);
    }
    // One moment for all of them: they begin together, on one frame.
    const double startAt = main_.services().loop.now();
    for (const int row : rows) {
        if (row < 0 || row >= main_.playlistCount())
            continue;
        // An entry that cannot be given an instance stays silent, as in a start.
        try {
            int slot = states_.slotOf(row);
            if (slot < 0) {
                slot = freeSlot(row);
                if (slot < 0)
                    continue;
                if (slot != 0)
                    players.load(slot);
                startedSlots_.insert(slot);
                players.open(slot, main_.playlistItem(row + 1));
                states_.follow(slot, row);
            }
            players.setLoop(slot, main_.loopOption() == 1);
            players.play(slot, startAt);
            states_.started(slot);
        } catch (const platform::Failure &) {
        }
    }
}

void StartStop::stopEntries(const QList<int> &rows)
{
    players::PlayerArray &players = main_.services().players;
    for (const int row : rows) {
        const int slot = states_.slotOf(row);
        if (slot < 0)
            continue;
        try {
            players.stop(slot);
        } catch (const platform::Failure &) {
        }
    }
    states_.refresh();
}

void StartStop::toggleEntries(const QList<int> &rows)
{
    const players::PlayerArray &players = main_.services().players;
    const bool anyPlays = std::any_of(rows.begin(), rows.end(), [&](int row) {
        const int slot = states_.slotOf(row);
        if (slot < 0)
            return false;
        return players.status(slot).active();
    });
    if (anyPlays)
        stopEntries(rows);
    else
        playEntries(rows);
}

void StartStop::setStarted(bool started)
{
    if (started_ == started)
        return;
    started_ = started;
    emit startedChanged(started);
}

void StartStop::openDelayDialog()
{
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::openDelayDialog);
    trap.run(100, [&] {
        if (!delayDialog_)
            delayDialog_ = DelayDialog::open(main_);
        delayDialog_->show();
    });
    // Hidden only behind an open dialog: a dialog that failed to load must
    // not leave the program without a window.
    trap.run(102, [&] {
        if (delayDialog_ && delayDialog_->isVisible())
            main_.window().hide();
    });
}

void StartStop::closeAll()
{
    ++sequence_;
    issuing_ = 0;
    states_.clear();
    if (delayDialog_) {
        delayDialog_->closeForProgramEnd();
        delayDialog_->deleteLater();
    }
}

} // namespace playback
