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
    settings::write(settings::key::ShowAgain, "1"); // no start screen
    players_ = players::createEnginePlayerArray();
    services_.reset(new ui::Services{dialogs_, shell_, loop_, *players_, programFolder_.path(), [] { return 0.5; }});
    form_ = std::make_unique<app::MainWindow>(*services_);
    form_->startUp();
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get()))
        std::printf("the main window did not show\n");
}

WindowRig::~WindowRig()
{
    form_->close();
    form_.reset();
    players_->shutdown();
    players_.reset();
}

void WindowRig::setEntries(const std::vector<std::string> &paths)
{
    QStringList list;
    for (const auto &p : paths)
        list << QString::fromStdString(p);
    form_->playlist().clear();
    form_->playlist().appendMany(list);
}

void WindowRig::setLoop(bool on)
{
    if ((form_->loopOption() == 1) != on)
        form_->loopBox()->click();
}

void WindowRig::setDelay(const QString &text) { settings::write(settings::key::Text1, text); }

void WindowRig::pressStartStop() { QTest::mouseClick(form_->button(app::Command::StartOrStop), Qt::LeftButton); }

bool WindowRig::playing() const { return form_->startStop().isStarted(); }

void WindowRig::wait(double seconds) { QTest::qWait(int(seconds * 1000)); }

bool WindowRig::noMessages()
{
    for (const auto &m : dialogs_.messages)
        std::printf("message box: %s\n", qPrintable(m.text));
    const bool none = dialogs_.messages.empty();
    dialogs_.messages.clear();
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
        longest_ = std::max(longest_, t - last_);
        last_ = t;
    });
    reset();
    impl_->timer.start();
}

GuiStallWatch::~GuiStallWatch() = default;

void GuiStallWatch::reset()
{
    last_ = now();
    longest_ = 0;
}

bool haveTestEnvironment() { return std::getenv("DISPLAY") && !monitorSource().empty(); }

} // namespace bench
