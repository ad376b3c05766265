#include "playlist/FolderScan.h"

#include "platform/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QSet>
#include <optional>

namespace playlist {

namespace {

// What one scan carries across its levels.
struct Scan {
    platform::EventLoop &loop;
    QSet<QString> seen;     // real folders already in the list
    QStringList unreadable; // what could not be read, one description each
};

bool isDots(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

QString unreadableReport(const QStringList &descriptions)
{
    constexpr qsizetype shown = 10;
    QStringList lines = descriptions.mid(0, shown);
    if (descriptions.size() > shown)
        lines << QCoreApplication::translate("playlist::FolderScan", "... and %n more folders", nullptr,
                                             int(descriptions.size() - shown));
    return lines.join(QStringLiteral("\r\n"));
}

void collect(QStringList &folders, bool recurse, Scan &scan)
{
    const QString sep = platform::sep();
    QStringList found; // the next level, handed to the caller's list at the end

    for (qsizetype i = 0; i < folders.size();) {
        const QString folder = folders.at(i);
        std::optional<platform::DirListing> listing;
        try {
            listing.emplace(folder, platform::Listed::VisibleFilesAndFolders);
        } catch (const platform::Failure &e) {
            scan.unreadable << e.description();
            folders.removeAt(i);
            continue;
        }
        if (!listing->folderFound()) {
            scan.unreadable << QCoreApplication::translate("platform::Failure", "Path/File access error: ") + folder +
                                   QCoreApplication::translate("playlist::FolderScan", " (the folder has vanished)");
            folders.removeAt(i);
            continue;
        }
        QString name = listing->next();
        scan.loop.yield();
        while (!name.isEmpty()) {
            scan.loop.yield();
            if (platform::unrepresentableName(name) || isDots(name)) {
                // not a folder of its own
            } else if (listing->kind() == platform::EntryKind::Folder) {
                const QString path = folder + name;
                const QString key = platform::realFolderKey(path);
                // A link back to a folder already listed would scan it again,
                // and a link up the tree would never end. A folder that cannot
                // be examined goes on to its listing, which says why.
                if (key.isEmpty() || !scan.seen.contains(key)) {
                    if (!key.isEmpty())
                        scan.seen.insert(key);
                    found << path + sep;
                }
            }
            name = listing->next();
        }
        ++i;
    }

    if (!found.isEmpty() && recurse)
        collect(found, recurse, scan);

    folders.reserve(folders.size() + found.size());
    for (const QString &entry : std::as_const(found)) {
        scan.loop.yield();
        folders << entry;
    }
}

} // namespace

void collectSubfolders(QStringList &folders, bool recurse, platform::EventLoop &loop)
{
    Scan scan{loop, {}, {}};
    for (const QString &folder : std::as_const(folders)) {
        const QString key = platform::realFolderKey(folder);
        if (!key.isEmpty())
            scan.seen.insert(key);
    }
    collect(folders, recurse, scan);
    if (!scan.unreadable.isEmpty())
        throw platform::Failure(unreadableReport(scan.unreadable));
}

QStringList listFolderFiles(const QString &folder, const QString &pattern)
{
    QString path = folder;
    if (!path.endsWith(platform::sep()))
        path += platform::sep();
    QStringList names;
    names.reserve(100);
    platform::DirListing listing(path + pattern, platform::Listed::Files);
    for (QString name = listing.next(); !name.isEmpty(); name = listing.next())
        names << name;
    return names;
}

} // namespace playlist
