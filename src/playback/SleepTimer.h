#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace ui {
class CommandHost;
}

namespace playback {

class StartStop;

// "Stop after": ends what plays once the time the user gave has passed,
// fading it out over the last seconds, as Stop would. The time left shows
// on the start button (its tooltip and description) and is offered to the
// desktop; the timer can be cancelled or set again at any time.
class SleepTimer : public QObject {
    Q_OBJECT
public:
    static constexpr double kFadeSeconds = 10;
    static constexpr int kPresetMinutes[] = {15, 30, 60, 90};

    SleepTimer(ui::CommandHost &main, StartStop &startStop, QObject *parent = nullptr);

    // How the end is made: given the fade's length, it stops everything
    // after fading it out over kFadeSeconds. By default a plain Stop at the end.
    void setFadeOutAndStop(std::function<void(double fadeSeconds)> stop);

    void start(double seconds);
    // Asks for a time ("1:30" or minutes) and starts; false when cancelled.
    bool askAndStart();
    void cancel();
    bool active() const { return end_.isActive(); }
    // Seconds until the end, -1 when off.
    double remainingSeconds() const;
    // "Stops in 12:34", or "" when off.
    QString note() const;

signals:
    // Every second while it runs, and once with -1 when it is off.
    void remainingChanged(double seconds);

private:
    void beginFade();
    void finish();

    ui::CommandHost &main_;
    StartStop &startStop_;
    std::function<void(double)> stop_;
    double fadeSeconds_ = 0;
    QElapsedTimer clock_;
    qint64 lengthMs_ = 0;
    QTimer end_;    // when the fade begins
    QTimer ticker_; // the note, once a second
};

} // namespace playback
