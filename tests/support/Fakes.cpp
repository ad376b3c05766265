/*
 * Fakes for the platform used by tests. Dialogs records each call's arguments and answers from
 * queues the test fills, with fixed defaults once a queue is empty. Shell records what it opened
 * and returns succeed. EventLoop keeps a fake clock and runs scheduled actions as yield and
 * sleepUntil reach their times, throwing Abandoned once closing. PlayerArray models the engine's
 * slots in a map with the engine's failure texts, deriving each status from playing and loop
 * unless setStatus has told it one. Platform::services bundles all of these into a ui::Services.
 */
#include "support/Fakes.h"

#include "platform/Failure.h"

namespace fakes {

void Dialogs::note(const QString &text, const QString &) { notes << text; }

platform::MessageAnswer Dialogs::messageBox(const QString &text, platform::MessageStyle style, const QString &title)
{
    messages.push_back({text, style, title});
    // The handler runs before the queue is read, so it can queue the answer for this very box.
    if (onMessage)
        onMessage(messages.back());
    // Queued answers are used first, in order; after that a Yes/No box answers No and any other
    // box answers Ok.
    if (!messageAnswers.empty()) {
        const platform::MessageAnswer a = messageAnswers.front();
        messageAnswers.pop_front();
        return a;
    }
    return style.buttons == platform::MessageButtons::YesNo ? platform::MessageAnswer::No : platform::MessageAnswer::Ok;
}

QString Dialogs::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    inputPrompts.push_back(prompt);
    inputTitles.push_back(title);
    inputDefaults.push_back(defaultText);
    // An empty queue gives empty text.
    if (inputAnswers.empty())
        return QString();
    QString a = inputAnswers.front();
    inputAnswers.pop_front();
    return a;
}

QStringList Dialogs::showOpen(QWidget *, const QString &title, const QString &filter)
{
    openTitles.push_back(title);
    openFilters.push_back(filter);
    if (openAnswers.empty())
        return {};
    QStringList a = openAnswers.front();
    openAnswers.pop_front();
    return a;
}

QString Dialogs::chooseFile(QWidget *, FileChoice choice, const QString &, const QString &, const QString &)
{
    fileChoices.push_back(choice);
    if (fileAnswers.empty())
        return QString();
    QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

QString Dialogs::browseForFolder(QWidget *, const QString &title)
{
    folderTitles.push_back(title);
    if (folderAnswers.empty())
        return QString();
    QString a = folderAnswers.front();
    folderAnswers.pop_front();
    return a;
}

QStringList Dialogs::messageTexts() const
{
    QStringList texts;
    for (const auto &m : messages)
        texts << m.text;
    return texts;
}

bool Shell::openFolder(const QString &path)
{
    openedFolders << path;
    return succeed;
}

bool Shell::openWebAddress(const QString &url)
{
    openedAddresses << url;
    return succeed;
}

void EventLoop::runDue()
{
    // The action is moved out and erased before it runs, so it can schedule further actions, which
    // run in the same pass if they are already due.
    while (!scheduled.empty() && scheduled.begin()->first <= time) {
        auto action = std::move(scheduled.begin()->second);
        scheduled.erase(scheduled.begin());
        action();
    }
}

void EventLoop::yield()
{
    // Closing is checked both before and after the due actions, so an action that closes the loop
    // stops the caller at once.
    if (closing_)
        throw platform::Abandoned();
    ++yields;
    if (onYield)
        onYield();
    runDue();
    if (closing_)
        throw platform::Abandoned();
}

void EventLoop::sleepUntil(double deadline)
{
    ++sleeps;
    for (;;) {
        if (closing_)
            throw platform::Abandoned();
        runDue();
        if (closing_)
            throw platform::Abandoned();
        if (time >= deadline)
            break;
        // The clock advances by step and is capped at the deadline, so actions due in between run
        // in time order; with a step of 1 from 0 to a deadline of 4, the actions at 1, 2, 3 and 4
        // each run as the clock reaches them.
        time = std::min(deadline, time + step);
    }
    // wakeLate is added after the deadline is reached, so time can end past the deadline.
    time += wakeLate;
}

PlayerArray::Slot &PlayerArray::at(int slot)
{
    // A slot out of range fails with "Overflow" before a slot that is merely not loaded fails with
    // the element text.
    if (slot < 0 || slot > players::kMaxSlot)
        throw platform::Failure(QStringLiteral("Overflow"));
    auto it = slots_.find(slot);
    if (it == slots_.end())
        throw platform::Failure(QStringLiteral("Control array element '%1' doesn't exist").arg(slot));
    return it->second;
}

const PlayerArray::Slot &PlayerArray::at(int slot) const
{
    return const_cast<PlayerArray *>(this)->at(slot);
}

void PlayerArray::load(int slot)
{
    if (slot < 0 || slot > players::kMaxSlot)
        throw platform::Failure(QStringLiteral("Overflow"));
    // Loading a slot that is already loaded fails; it is never silently reset.
    if (slots_.count(slot))
        throw platform::Failure(QStringLiteral("Object already loaded"));
    slots_[slot] = Slot{};
    log << QStringLiteral("load %1").arg(slot);
}

void PlayerArray::unload(int slot)
{
    // at checks range and existence first, so slot 0 is refused only once it is known to exist.
    at(slot);
    if (slot == 0)
        throw platform::Failure(
            QStringLiteral("Can't unload control array element '0': it is part of the window's design"));
    slots_.erase(slot);
    log << QStringLiteral("unload %1").arg(slot);
}

bool PlayerArray::exists(int slot) const { return slots_.count(slot) > 0; }

void PlayerArray::open(int slot, const QString &path)
{
    Slot &s = at(slot);
    s.url = path;
    // Opening starts playback and clears told, so the status is derived again.
    s.playing = true; // starts by itself
    s.told = false;
    log << QStringLiteral("url %1 %2").arg(slot).arg(path);
}

QString PlayerArray::url(int slot) const { return at(slot).url; }

void PlayerArray::play(int slot, players::StartAt when)
{
    Slot &s = at(slot);
    s.playing = true;
    s.told = false;
    log << QStringLiteral("play %1").arg(slot);
    plays.emplace_back(slot, when);
}

void PlayerArray::stop(int slot)
{
    at(slot).playing = false;
    log << QStringLiteral("stop %1").arg(slot);
}

void PlayerArray::setLoop(int slot, bool loop)
{
    at(slot).loop = loop;
    log << QStringLiteral("loop %1 %2").arg(slot).arg(loop ? QStringLiteral("true") : QStringLiteral("false"));
}

void PlayerArray::setGain(int slot, float gain) { at(slot).gain = gain; }

float PlayerArray::gain(int slot) const
{
    auto it = slots_.find(slot);
    // A missing slot gives -1 instead of throwing.
    return it == slots_.end() ? -1.0f : it->second.gain;
}

players::PlayPosition PlayerArray::position(int slot) const
{
    auto it = positions.find(slot);
    // Gives the default position when none was set or the slot is not loaded.
    return it == positions.end() || !exists(slot) ? players::PlayPosition{} : it->second;
}

void PlayerArray::shutdown()
{
    // As the engine's array: every instance but slot 0 is gone, and slot 0
    // is back to its design settings.
    slots_.clear();
    // Slot 0 is recreated empty, so at(0) still succeeds after a shutdown.
    slots_[0] = Slot{};
    log << QStringLiteral("shutdown");
}

players::PlayerStatus PlayerArray::status(int slot) const
{
    ++statusQueries;
    auto it = slots_.find(slot);
    // A slot that is missing or has no url reports the default status.
    if (it == slots_.end() || it->second.url.isEmpty())
        return {};
    const Slot &s = it->second;
    // A status set by setStatus wins until play or open clears told.
    if (s.told)
        return s.status;
    using players::PlayState;
    if (!s.playing)
        return {PlayState::Stopped};
    return {s.loop ? PlayState::Looping : PlayState::Playing};
}

void PlayerArray::setStatus(int slot, const players::PlayerStatus &status)
{
    Slot &s = at(slot);
    s.told = true;
    s.status = status;
}

void PlayerArray::finish(int slot)
{
    Slot &s = at(slot);
    s.playing = false;
    // Finished stays reported until the next play or open.
    setStatus(slot, {players::PlayState::Finished});
}

bool PlayerArray::playing(int slot) const
{
    auto it = slots_.find(slot);
    return it != slots_.end() && it->second.playing;
}

ui::Services Platform::services(const QString &programFolder)
{
    // The lambda captures this and reads randomValue at each call, so a later change to
    // randomValue takes effect.
    return ui::Services{dialogs, shell, loop, players, programFolder, [this] { return randomValue; }};
}

} // namespace fakes
