#pragma once

// Fakes that tests put behind the platform layer: dialogs answered by the
// test, message boxes captured, a clock the test moves, players that record.

#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/Shell.h"
#include "players/PlayerArray.h"
#include "ui/Services.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace fakes {

struct MessageBoxCall {
    QString text;
    platform::MessageStyle style;
    QString title;
};

class Dialogs : public platform::Dialogs {
public:
    std::vector<MessageBoxCall> messages;
    QStringList notes;
    std::deque<platform::MessageAnswer> messageAnswers; // answers in order; OK/No when empty
    std::deque<QString> inputAnswers;      // "" when empty
    std::deque<QStringList> openAnswers;   // none picked when empty
    std::deque<QString> folderAnswers;     // "" when empty
    std::deque<QString> fileAnswers;       // chooseFile's, "" when empty
    std::vector<FileChoice> fileChoices;
    std::vector<QString> inputPrompts, inputTitles, inputDefaults;
    std::vector<QString> openTitles, openFilters, folderTitles;
    std::function<void(const MessageBoxCall &)> onMessage; // runs while the box is "open"

    platform::MessageAnswer messageBox(const QString &text, platform::MessageStyle style,
                                       const QString &title) override;
    void note(const QString &text, const QString &title) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    QStringList showOpen(QWidget *owner, const QString &title, const QString &filter) override;
    QString browseForFolder(QWidget *owner, const QString &title) override;
    QString chooseFile(QWidget *owner, FileChoice choice, const QString &title, const QString &filter,
                       const QString &suggestedName) override;

    // The texts of all message boxes shown so far.
    QStringList messageTexts() const;
};

class Shell : public platform::Shell {
public:
    QStringList openedFolders, openedAddresses;
    bool succeed = true;
    bool openFolder(const QString &path) override;
    bool openWebAddress(const QString &url) override;
};

// A clock that only moves when the test or a wait moves it. sleepUntil jumps
// to the deadline in steps, running the scheduled actions that fall due on
// the way, as if the user acted during the wait.
class EventLoop : public platform::EventLoop {
public:
    double time = 1000.0;
    int yields = 0;
    int sleeps = 0;
    double step = 0.25; // seconds per event-loop turn inside a wait
    double wakeLate = 0; // how long after its deadline a wait returns
    std::multimap<double, std::function<void()>> scheduled;
    std::function<void()> onYield;

    void at(double t, std::function<void()> action) { scheduled.emplace(t, std::move(action)); }

    double now() override { return time; }
    void yield() override;
    void sleepUntil(double deadline) override;
    bool closing() const override { return closing_; }
    void beginClosing() override { closing_ = true; }

private:
    void runDue();
    bool closing_ = false;
};

// Players with the control-array rules, recording every operation as text,
// e.g. "load 1", "url 0 /a.mp3", "stop 0", "loop 1 true", "play 1", "unload 1".
class PlayerArray : public players::PlayerArray {
public:
    QStringList log;
    std::vector<std::pair<int, players::StartAt>> plays; // slot and moment of every play

    void load(int slot) override;
    void unload(int slot) override;
    bool exists(int slot) const override;
    void open(int slot, const QString &path) override;
    QString url(int slot) const override;
    void play(int slot, players::StartAt at) override;
    void stop(int slot) override;
    void setLoop(int slot, bool loop) override;
    void setGain(int slot, float gain) override;
    void setVolume(double volume) override { volume_ = volume; }
    double volume() const override { return volume_; }
    void setVolumeListener(std::function<void(double)> listener) override { volumeListener = std::move(listener); }
    std::function<void(double)> volumeListener; // a test calls it as the desktop's mixer would
    void setFades(double fadeInSeconds, double fadeOutSeconds) override { fades = {fadeInSeconds, fadeOutSeconds}; }
    players::PlayPosition position(int slot) const override;
    void shutdown() override;
    // Follows the fake's own state (playing, looping, stopped) unless the
    // test has told otherwise with setStatus or finish.
    players::PlayerStatus status(int slot) const override;

    bool playing(int slot) const;
    // The slot answers `status` until its next file or play.
    void setStatus(int slot, const players::PlayerStatus &status);
    // A play-once file reaching its end.
    void finish(int slot);
    mutable int statusQueries = 0; // how often status() was asked
    int loadedCount() const { return static_cast<int>(slots_.size()); }
    // Kept apart from `log`: every start sets each slot's gain.
    float gain(int slot) const;
    std::pair<double, double> fades{0, 0};
    std::map<int, players::PlayPosition> positions; // what position() answers

private:
    struct Slot {
        QString url;
        bool loop = false;
        bool playing = false;
        bool told = false; // the test set `status`
        float gain = 0.5f;
        players::PlayerStatus status;
    };
    Slot &at(int slot);
    const Slot &at(int slot) const;
    std::map<int, Slot> slots_{{0, Slot{}}};
    double volume_ = 1.0;
};

// A full set of fakes and the services that hand them out.
struct Platform {
    Dialogs dialogs;
    Shell shell;
    EventLoop loop;
    PlayerArray players;
    double randomValue = 0.5;
    ui::Services services(const QString &programFolder);
};

} // namespace fakes
