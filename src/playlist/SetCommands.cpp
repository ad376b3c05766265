/*
 * Carries out the saved-set commands. Saving takes a snapshot of the playlist and the loop and
 * delay options with currentSet and hands the set to writeSetFile. Opening reads and checks the
 * whole file first, asks before replacing a non-empty list, then apply rebuilds the playlist. Each
 * success moves the file's absolute path to the head of the recent lists, and failures are shown
 * through tell.
 */
#include "playlist/SetCommands.h"

#include "platform/DataFile.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "players/EntryLevel.h"
#include "playlist/Playlist.h"
#include "playlist/SetFile.h"
#include "settings/Preferences.h"
#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"
#include "ui/Window.h"

#include <QCoreApplication>
#include <QDir>

namespace playlist {

namespace {


// Opening also offers .m3u, so other players' lists can be read; saving offers only .m3u8, the
// form formatSet writes.
QString listFilter(bool opening)
{
    const QString lists = QCoreApplication::translate("playlist::SetCommands", "Lists");
    return opening ? lists + QStringLiteral(" (*.m3u8 *.m3u)|*.m3u8;*.m3u|")
                   : lists + QStringLiteral(" (*.m3u8)|*.m3u8|");
}

} // namespace

SetCommands::SetCommands(ui::CommandHost &main, Playlist &playlist) : main_(main), playlist_(playlist) {}

bool SetCommands::isListFile(const QString &path)
{
    const bool named = path.endsWith(QStringLiteral(".m3u8"), Qt::CaseInsensitive) ||
                       path.endsWith(QStringLiteral(".m3u"), Qt::CaseInsensitive);
    return named && platform::pathKind(path) != platform::PathKind::Folder;
}

QStringList SetCommands::recentLists() const
{
    return settings::prefs::recentLists().value();
}

// item takes a 1-based position while level and muted take the 0-based row, so the first entry is
// item(1) with level(0).
SavedSet SetCommands::currentSet() const
{
    SavedSet set;
    set.loopOption = main_.loopOption();
    set.delayText = settings::prefs::delay().text();
    for (int position = 1; position <= playlist_.count(); ++position)
        set.entries << SetEntry{playlist_.item(position), playlist_.level(position - 1),
                                playlist_.muted(position - 1)};
    return set;
}

// Clearing and refilling first makes row i hold set.entries[i], so levels and mutes go back by
// index, and default values are not written at all. The options come last, so a delay text the
// settings store rejects with platform::Failure still leaves the entries in.
void SetCommands::apply(const SavedSet &set)
{
    QStringList paths;
    for (const SetEntry &entry : set.entries)
        paths << entry.path;
    playlist_.clear();
    playlist_.appendMany(paths);
    for (int row = 0; row < set.entries.size(); ++row) {
        const SetEntry &entry = set.entries.at(row);
        if (entry.levelDb != 0)
            playlist_.setData(playlist_.index(row), players::clampLevel(entry.levelDb), players::kLevelRole);
        if (entry.muted)
            playlist_.setData(playlist_.index(row), true, players::kMutedRole);
    }
    if (set.loopOption)
        main_.setLoopOption(*set.loopOption); // stored as a click on the box would
    if (set.delayText)
        settings::prefs::delay().setText(*set.delayText);
}

void SetCommands::remember(const QString &path)
{
    try {
        // The path is made absolute, cleaned and native, so one file reached by different relative
        // spellings stays a single entry, which withRecentList moves to the front.
        const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
        settings::prefs::recentLists().setValue(
            settings::prefs::withRecentList(settings::prefs::recentLists().value(), absolute));
    } catch (const platform::Failure &) {
        // The list itself is saved or open; only the menu of recent lists
        // misses it, which the settings store has reported before.
    }
}

void SetCommands::tell(const QString &text)
{
    main_.services().dialogs.messageBox(text, platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation},
                                        ui::kProductName);
}

// "Save List As…"
void SetCommands::saveListAs()
{
    platform::Dialogs &dialogs = main_.services().dialogs;
    const QStringList recent = recentLists();
    // The dialog starts from the list used last, or else from a translated "Untitled.m3u8".
    const QString suggested = recent.isEmpty() ? QCoreApplication::translate("playlist::SetCommands", "Untitled") + QStringLiteral(".m3u8") : recent.first();
    const QString path = dialogs.chooseFile(&main_.window(), platform::Dialogs::FileChoice::Save,
                                            QCoreApplication::translate("playlist::SetCommands", "Save List As"), listFilter(false), suggested);
    if (path.isEmpty())
        return;
    try {
        // A failed save is reported and kept out of the recent lists.
        writeSetFile(path, currentSet());
    } catch (const platform::Failure &failure) {
        tell(failure.description());
        return;
    }
    remember(path);
}

// "Open List…"
void SetCommands::openList()
{
    const QString path = main_.services().dialogs.chooseFile(
        &main_.window(), platform::Dialogs::FileChoice::Open, QCoreApplication::translate("playlist::SetCommands", "Open List"), listFilter(true), QString());
    if (!path.isEmpty())
        openListFile(path);
}

bool SetCommands::openListFile(const QString &path)
{
    SavedSet set;
    try {
        // A refused file returns false before the playlist is touched.
        set = readSetFile(path);
    } catch (const platform::Failure &failure) {
        tell(failure.description());
        return false;
    }
    // The question is asked only when entries would be lost, and it gives both counts; any answer
    // but Yes keeps the list and returns false.
    if (playlist_.count() > 0) {
        const QString question =
            QCoreApplication::translate("playlist::SetCommands", "Replace the list with %1?").arg(path) +
            QStringLiteral("\r\r") +
            QCoreApplication::translate("playlist::SetCommands", "Entries in the list now: %1").arg(playlist_.count()) +
            QStringLiteral("\r") +
            QCoreApplication::translate("playlist::SetCommands", "In the file: %1").arg(set.entries.size());
        if (main_.services().dialogs.messageBox(question, platform::MessageStyle{platform::MessageButtons::YesNo},
                                                ui::kProductName) != platform::MessageAnswer::Yes)
            return false;
    }
    try {
        // A failure here comes from an option after the entries are already in, so the call still
        // returns true and remembers the file.
        apply(set);
    } catch (const platform::Failure &failure) {
        // The entries are in; an option the settings store could not keep
        // is said, not hidden.
        tell(failure.description());
    }
    remember(path);
    return true;
}

} // namespace playlist
