/*
 * Counts a user-given time down on a monotonic clock and, when the fade should begin, hands the
 * fade's length to a stop function; a follow-up single shot then turns everything off. The
 * once-a-second ticker, not the end timer, marks the countdown as running for remainingSeconds and
 * note, so the time left still shows during the fade. Starting again during a fade restarts both
 * timers, and the pending finish then leaves them alone.
 */
#include "playback/SleepTimer.h"

#include "platform/Dialogs.h"
#include "playback/RenderCommand.h"
#include "playback/StartStop.h"
#include "settings/Conversions.h"
#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace playback {

SleepTimer::SleepTimer(ui::CommandHost &main, StartStop &startStop, QObject *parent)
    : QObject(parent), main_(main), startStop_(startStop)
{
    end_.setSingleShot(true);
    end_.setTimerType(Qt::PreciseTimer);
    connect(&end_, &QTimer::timeout, this, &SleepTimer::beginFade);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] { emit remainingChanged(remainingSeconds()); });
    // The default stop ignores the fade length and only presses Stop while a start is in effect,
    // so a stop made meanwhile is never turned back into a start.
    stop_ = [this](double) {
        if (startStop_.isStarted())
            startStop_.startOrStop();
    };
}

void SleepTimer::setFadeOutAndStop(std::function<void(double)> stop)
{
    stop_ = std::move(stop);
    // fadeSeconds_ stays 0 until a fading stop is given, so a plain Stop fires at the full length
    // with no lead.
    fadeSeconds_ = kFadeSeconds;
}

void SleepTimer::start(double seconds)
{
    lengthMs_ = std::llround(seconds * 1000);
    clock_.start();
    // The fade ends on the time the user gave; a time shorter than the fade
    // fades over all of it.
    end_.start(int(std::max<qint64>(0, lengthMs_ - qint64(fadeSeconds_ * 1000))));
    ticker_.start();
    emit remainingChanged(remainingSeconds());
}

bool SleepTimer::askAndStart()
{
    const QString typed = main_.services().dialogs.inputBox(
        QCoreApplication::translate("playback::SleepTimer", "Stop after (minutes, or hours:minutes:seconds):"),
        ui::kProductName, QStringLiteral("30"));
    if (typed.isEmpty())
        return false;
    std::optional<double> seconds;
    // Text without a colon counts as minutes and must be above zero; any colon sends it to
    // parseLength.
    if (!typed.contains(QLatin1Char(':'))) {
        if (const std::optional<double> minutes = settings::parseNumber(typed); minutes && *minutes > 0)
            seconds = *minutes * 60;
    } else {
        seconds = parseLength(typed);
    }
    if (!seconds || *seconds > 24 * 3600) {
        main_.services().dialogs.messageBox(
            QCoreApplication::translate("playback::SleepTimer",
                                        "\"%1\" is not a time. Type minutes, such as 45, or up to 24:00:00.")
                .arg(typed),
            platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}, ui::kProductName);
        return false;
    }
    start(*seconds);
    return true;
}

void SleepTimer::cancel()
{
    // The ticker still runs during the fade after end_ has fired, so a cancel then still reports
    // -1.
    const bool was = active() || ticker_.isActive();
    end_.stop();
    ticker_.stop();
    lengthMs_ = 0;
    if (was)
        emit remainingChanged(-1);
}

double SleepTimer::remainingSeconds() const
{
    if (!ticker_.isActive())
        return -1;
    return std::max<qint64>(0, lengthMs_ - clock_.elapsed()) / 1000.0;
}

QString SleepTimer::note() const
{
    const double left = remainingSeconds();
    if (left < 0)
        return {};
    return QCoreApplication::translate("playback::SleepTimer", "Stops in %1").arg(lengthText(left));
}

void SleepTimer::beginFade()
{
    // Caps the fade at what is left, e.g. 5 s when start was given less than the fade.
    const double fade = std::min(fadeSeconds_, remainingSeconds());
    stop_(fade);
    // The note runs on to the end of the fade.
    QTimer::singleShot(int(std::llround(fade * 1000)), this, &SleepTimer::finish);
}

void SleepTimer::finish()
{
    // A start() made during the fade has restarted end_; cancelling here would undo that new
    // countdown.
    if (end_.isActive())
        return; // set again meanwhile
    cancel();
}

} // namespace playback
