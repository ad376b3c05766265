#include "playback/StartStop.h"

#include "app/ErrorReport.h"
#include "app/Form1.h"
#include "platform/Dialogs.h"
#include "platform/PlayerArray.h"
#include "playback/Form2.h"
#include "playback/WaitSeconds.h"
#include "playlist/Playlist.h"
#include "settings/Conversions.h"
#include "settings/SettingsStore.h"

#include <QPushButton>

namespace playback {

namespace {

// The count a loop head takes. A head that fails enters the body, once.
int loopCount(app::ErrorTrap &trap, int line, const std::function<int()> &count)
{
    return trap.value(line, count, 1);
}

} // namespace

StartStop::StartStop(app::Form1 &form) : form_(form) {}

StartStop::~StartStop()
{
    delete form2_.data();
}

Form2 *StartStop::form2() const { return form2_.data(); }

void StartStop::PushButton2_Click()
{
    app::ErrorTrap trap(form_.services().dialogs, app::proc::Form1_PushButton2);
    QPushButton &button = *form_.pushButton(2);

    // 100: an emptied list must not keep a running start from being stopped.
    if (trap.test(100, [&] { return form_.playlist().count() >= 1 || button.text() == kStopCaption; })) {
        // 102
        if (trap.test(102, [&] { return button.text() != kStopCaption; }))
            startSequence(trap);
        else
            stopSequence(trap);
    } else {
        trap.run(144, [&] {
            form_.services().dialogs.messageBox(QStringLiteral("No files added."), platform::msg::OkOnly,
                                                app::kProductName);
        });
    }
}

void StartStop::startSequence(app::ErrorTrap &trap)
{
    const unsigned sequence = ++sequence_;
    QPushButton &button = *form_.pushButton(2);
    platform::PlayerArray &players = form_.services().players;
    playlist::Playlist &list = form_.playlist();

    trap.run(104, [&] { savedCaption_ = button.text(); });
    trap.run(106, [&] { button.setText(kStopCaption); });

    // Prepare pass: every file is opened and held stopped before the first starts.
    const int prepareCount = loopCount(trap, 108, [&] { return list.count(); });
    for (int i = 1; i <= prepareCount; ++i) {
        trap.run(110, [&] { form_.setMousePointer(app::pointer::Hourglass); });
        if (trap.test(112, [&] { return i == 1; })) {
            trap.run(114, [&] { players.setUrl(0, list.item(1)); });
        } else {
            trap.run(116, [&] { players.load(i - 1); });
            trap.run(118, [&] { players.setUrl(i - 1, list.item(i)); });
        }
        trap.run(120, [&] { players.stop(i - 1); });
        // Whatever this start holds, the stop releases.
        if (i - 1 <= platform::kMaxSlot && players.exists(i - 1))
            startedSlots_.insert(i - 1);
    } // 122

    // Start pass: loop option and delay are read afresh for every entry, so
    // changes made during a wait apply to the entries not yet started.
    const int startCount = loopCount(trap, 124, [&] { return list.count(); });
    int delay = 0;
    for (int i = 1; i <= startCount; ++i) {
        trap.run(124, [&] { players.setLoop(i - 1, form_.check1Value() == 1); });
        trap.run(126, [&] { players.play(i - 1); });
        // A delay that does not convert keeps the previous entry's value.
        trap.run(126, [&] { delay = settings::toInt16(settings::read(settings::key::Text1, QStringLiteral("0"))); });
        trap.run(126, [&] { WaitSeconds(form_.services().loop, delay); });
        // A stop pressed during the wait has released these instances:
        // the entries not yet started stay silent.
        if (sequence_ != sequence)
            break;
    } // 128

    trap.run(130, [&] { form_.setMousePointer(app::pointer::Default); });
}

void StartStop::stopSequence(app::ErrorTrap &trap)
{
    ++sequence_;
    QPushButton &button = *form_.pushButton(2);
    platform::PlayerArray &players = form_.services().players;

    trap.run(132, [&] { button.setText(savedCaption_); });

    // 134: the instances the start created, whatever the list holds now.
    const std::set<int> started = std::exchange(startedSlots_, {});
    for (const int slot : started) {
        if (trap.test(136, [&] { return slot == 0; }))
            trap.run(138, [&] { players.stop(0); });
        else
            trap.run(140, [&] { players.unload(slot); });
    } // 142
}

void StartStop::PushButton4_Click()
{
    app::ErrorTrap trap(form_.services().dialogs, app::proc::Form1_PushButton4);
    trap.run(100, [&] {
        if (!form2_)
            form2_ = Form2::open(form_);
        form2_->show();
    });
    // Hidden only behind an open dialog: a dialog that failed to load must
    // not leave the program without a window.
    trap.run(102, [&] {
        if (form2_ && form2_->isVisible())
            form_.hide();
    });
}

void StartStop::closeAll()
{
    ++sequence_;
    if (form2_) {
        form2_->closeForProgramEnd();
        form2_->deleteLater();
    }
}

} // namespace playback
