/*
 * Drives the program's main window, held in a testenv::DeviceWindowRig, for the benchmarks: it
 * fills the playlist, sets the loop option and the delay setting, clicks Start/Stop as the mouse
 * would, and runs the event loop for given times. noMessages prints and drops the message boxes
 * the rig captured. GuiStallWatch fires a precise 1 ms timer on the GUI thread and, in each
 * firing, keeps the largest gap between successive firings since the last reset.
 */
#include "WindowRig.h"

#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace bench {

WindowRig::WindowRig()
{
    if (!QTest::qWaitForWindowExposed(rig_.form.get()))
        std::printf("the main window did not show\n");
}

WindowRig::~WindowRig() = default;

void WindowRig::setEntries(const std::vector<std::string> &paths)
{
    QStringList list;
    for (const auto &p : paths)
        list << QString::fromStdString(p);
    rig_.form->playlist().clear();
    rig_.form->playlist().appendMany(list);
}

void WindowRig::setLoop(bool on)
{
    // A click toggles the box, so it is clicked only when the current state, read as loopOption()
    // == 1, differs from the wanted one.
    if ((rig_.form->loopOption() == 1) != on)
        rig_.form->loopBox()->click();
}

void WindowRig::setDelay(const QString &text) { settings::write(settings::key::Text1, text); }

void WindowRig::pressStartStop() { QTest::mouseClick(rig_.form->button(app::Command::StartOrStop), Qt::LeftButton); }

bool WindowRig::playing() const { return rig_.form->startStop().isStarted(); }

void WindowRig::wait(double seconds) { QTest::qWait(int(seconds * 1000)); }

bool WindowRig::noMessages()
{
    for (const auto &m : rig_.dialogs.messages)
        std::printf("message box: %s\n", qPrintable(m.text));
    const bool none = rig_.dialogs.messages.empty();
    rig_.dialogs.messages.clear();
    return none;
}

struct GuiStallWatch::Impl {
    QTimer timer;
};

GuiStallWatch::GuiStallWatch() : impl_(new Impl)
{
    impl_->timer.setTimerType(Qt::PreciseTimer);
    impl_->timer.setInterval(1);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        const double t = now();
        // A handler that holds the loop shows up as one long gap between firings, far above the 1
        // ms interval.
        longest_ = std::max(longest_, t - last_);
        last_ = t;
    });
    // Resets before starting so the first gap is measured from construction; with last_ still 0
    // the first firing would report the whole clock value.
    reset();
    impl_->timer.start();
}

GuiStallWatch::~GuiStallWatch() = default;

void GuiStallWatch::reset()
{
    last_ = now();
    longest_ = 0;
}

// Both an X display in DISPLAY and a non-empty monitor source are required.
bool haveTestEnvironment() { return std::getenv("DISPLAY") && !monitorSource().empty(); }

} // namespace bench
