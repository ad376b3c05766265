#include "playlist/PlaylistCommands.h"

#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "playlist/FolderScan.h"
#include "playlist/Playlist.h"
#include "ui/ErrorReport.h"
#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"
#include "ui/Window.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QStringBuilder>
#include <QTreeView>
#include <QUrl>

namespace playlist {

namespace {

// Entries gathered while a command runs without returning to the message
// loop, handed to the list in one go: the list ends with the same rows in
// the same order as with one append each, at a fraction of the cost for big
// trees. Whatever is pending must be flushed before anything can show the
// list or act on it (a yield, a message box).
class PendingAppends {
public:
    explicit PendingAppends(Playlist &playlist) : playlist_(playlist) {}
    void add(const QString &path) { pending_ << path; }
    void flush()
    {
        if (pending_.isEmpty())
            return;
        const QStringList paths = std::move(pending_);
        pending_ = QStringList();
        playlist_.appendMany(paths);
    }

private:
    Playlist &playlist_;
    QStringList pending_;
};

bool beginsWithTilde(const QString &name)
{
    return name.startsWith(QLatin1Char('~'));
}

} // namespace

QString addFilesTitle()
{
    return QCoreApplication::translate("playlist::PlaylistCommands", "Add File(s) - Hold Ctrl to select multiple files");
}

QString addFilesFilter()
{
    return QCoreApplication::translate("playlist::PlaylistCommands", "MP3 Files (*.mp3)") + QStringLiteral("|*.mp3|");
}

QString extensionPrompt()
{
    return QCoreApplication::translate("playlist::PlaylistCommands", "Enter file extension to load:") +
           QStringLiteral("\r\r") +
           QCoreApplication::translate("playlist::PlaylistCommands",
                                       "(* for all files, txt for all txt files, doc for all doc files, etc.)");
}

QString folderTitle()
{
    return QCoreApplication::translate("playlist::PlaylistCommands", "Please select folder:");
}

QString samplesQuestion()
{
    return QCoreApplication::translate("playlist::PlaylistCommands",
                                       "Would you like this software to open the folder where these sample files "
                                       "are stored (so that you can view them before working with them)?");
}

PlaylistCommands::PlaylistCommands(ui::CommandHost &main, Playlist &playlist)
    : main_(main), playlist_(playlist), sets_(main, playlist)
{
}

QStringList droppedPaths(const QMimeData &data)
{
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    const QList<QUrl> urls = data.urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // A name that is not UTF-8 keeps its bytes, so the file still plays.
        QString path = QDir::toNativeSeparators(platform::localPathOfUrl(url));
        // Some file managers send a folder with a closing separator; the
        // shell's list never has one (but for a root).
        while (path.size() > 1 && path.endsWith(platform::sep()))
            path.chop(1);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

// "Add MP3 File(s)"
void PlaylistCommands::addFiles()
{
    ui::Services &services = main_.services();
    Playlist &playlist = playlist_;
    ui::ErrorTrap trap(services.dialogs, ui::proc::addFiles);

    QString title, filter;
    QStringList picked;

    trap.run(108, [&] { title = addFilesTitle(); });
    trap.run(110, [&] { filter = addFilesFilter(); });
    trap.run(112, [&] { picked = services.dialogs.showOpen(&main_.window(), title, filter); });
    if (trap.test(114, [&] { return picked.isEmpty(); }))
        return;
    // The report numbers a failing append as it always has: one picked file
    // at 122, each of several at 140.
    if (picked.size() == 1) {
        trap.run(122, [&] { playlist.append(picked.first()); });
        return;
    }
    for (const QString &path : std::as_const(picked))
        trap.run(140, [&] { playlist.append(path); });
}

// "Add All MP3 Files(s) In Folder"
void PlaylistCommands::importFolder()
{
    ui::Services &services = main_.services();
    ui::ErrorTrap trap(services.dialogs, ui::proc::importFolder);
    const QString sep = platform::sep();

    QString extension, chosen;
    QStringList folders;

    trap.run(100, [&] {
        extension = services.dialogs.inputBox(extensionPrompt(), ui::kProductName, QStringLiteral("mp3"));
    });
    if (trap.test(102, [&] { return extension.isEmpty(); }))
        return;
    trap.run(104, [&] { chosen = services.dialogs.browseForFolder(&main_.window(), folderTitle()); });
    if (trap.test(106, [&] { return chosen.isEmpty(); }))
        return;
    // The scan and the file listings read each folder of the tree once.
    platform::ListingSnapshot snapshot;
    trap.run(112, [&] { main_.window().setMousePointer(ui::Pointer::Hourglass); });
    trap.run(114, [&] { folders = QStringList{chosen + sep}; });
    trap.run(116, [&] { collectSubfolders(folders, true, services.loop); });

    // Nothing yields from here to the end, so the entries go to the list in
    // one go; only an error report would show the list half-way.
    PendingAppends pending(playlist_);
    const QString pattern = QStringLiteral("*.") + extension;
    for (const QString &entry : std::as_const(folders)) { // 118
        QString folder;
        QStringList names;
        trap.run(120, [&] { folder = entry.chopped(1); });
        trap.run(122, [&] {
            try {
                names = listFolderFiles(folder, pattern);
            } catch (...) {
                pending.flush();
                throw;
            }
        });
        for (qsizetype i = 1; i <= names.size(); ++i) { // 124
            const QString &name = names.at(i - 1);
            if (trap.test(126, [&] { return !beginsWithTilde(name); })) {
                QString path;
                trap.run(128, [&] { path = folder % sep % name; });
                trap.run(132, [&] { pending.add(platform::reduceRootDoubling(path)); });
            }
        } // 134
    }
    trap.run(132, [&] { pending.flush(); });
    trap.run(136, [&] { main_.window().setMousePointer(ui::Pointer::Default); });
}

// "Clear List"
void PlaylistCommands::clearList()
{
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::clearList);
    trap.run(100, [&] { playlist_.clear(); });
}

// "Load Sample/Example Files"
void PlaylistCommands::addSamples()
{
    ui::Services &services = main_.services();
    Playlist &playlist = playlist_;
    ui::ErrorTrap trap(services.dialogs, ui::proc::addSamples);
    const QString sep = platform::sep();
    const QString samples = services.programFolder + sep + QStringLiteral("Samples");

    QStringList names;
    trap.run(100, [&] { names = listFolderFiles(samples, QStringLiteral("*.*")); });
    for (qsizetype i = 1; i <= names.size(); ++i) // 102
        trap.run(104, [&] { playlist.append(samples + sep + names.at(i - 1)); });
    if (!trap.test(106, [&] {
            return services.dialogs.messageBox(samplesQuestion(), {platform::MessageButtons::YesNo},
                                               ui::kProductName) == platform::MessageAnswer::Yes;
        }))
        return;
    // The desktop opens the folder in its file manager; if it cannot, the
    // program shows nothing of its own.
    trap.run(108, [&] { services.shell.openFolder(samples + sep); });
}

void PlaylistCommands::keyDown(int key)
{
    // Delete with any modifiers removes the selected entry.
    if (key != Qt::Key_Delete)
        return;
    removeSelectedEntry();
}

void PlaylistCommands::doubleClick()
{
    removeSelectedEntry();
}

void PlaylistCommands::removeSelectedEntry()
{
    // Failures are skipped silently; with no selected entry nothing happens.
    try {
        QItemSelectionModel *selection = main_.listSelection();
        if (!selection)
            return;
        const QModelIndexList rows = selection->selectedRows();
        if (rows.isEmpty())
            return;
        playlist_.remove(rows.first().row() + 1);
    } catch (const platform::Failure &) {
    }
}

void PlaylistCommands::dragOver(const QMimeData &data, int &effect)
{
    if (droppedPaths(data).isEmpty())
        effect = 0;
}

void PlaylistCommands::dropPaths(const QMimeData &data)
{
    ui::Services &services = main_.services();
    Playlist &playlist = playlist_;
    const QString sep = platform::sep();
    PendingAppends pending(playlist);
    platform::ListingSnapshot snapshot; // each folder read once

    QStringList items = droppedPaths(data);
    const auto list = std::find_if(items.begin(), items.end(), SetCommands::isListFile);
    if (list != items.end()) {
        // The list replaces what is there; the drop's other items join it.
        // Declined or refused, none of the drop is added.
        const QString path = *list;
        if (!sets_.openListFile(path))
            return;
        items.removeIf([](const QString &item) { return SetCommands::isListFile(item); });
    }
    const qsizetype n = items.size();
    for (qsizetype k = 1; k <= n; ++k) {
        const QString &p = items.at(k - 1);
        // An item that vanished since the drag, or that cannot be examined,
        // is skipped; the rest of the drop goes on. A hidden folder was
        // dragged on purpose and is imported like any other.
        const std::optional<platform::EntryKind> kind = platform::entryKind(p);
        if (!kind)
            continue;
        if (*kind == platform::EntryKind::File) {
            pending.add(p); // exactly as delivered
            continue;
        }

        QStringList folders{p + sep};
        pending.flush(); // the scan yields: the list must be up to date
        try {
            collectSubfolders(folders, true, services.loop);
        } catch (const platform::Failure &) {
            // Folders that could not be read are out of the list; the rest
            // of the tree is imported.
        }
        for (const QString &f : std::as_const(folders)) {
            const QString g = f.chopped(1);
            QStringList names;
            try {
                names = listFolderFiles(g, QStringLiteral("*.*"));
            } catch (const platform::Failure &) {
                continue; // vanished or unreadable since the scan
            }
            for (const QString &name : std::as_const(names)) {
                if (!beginsWithTilde(name))
                    pending.add(g % sep % name); // a dropped root keeps its doubled separator
            }
        }
    }
    pending.flush();
}

} // namespace playlist
