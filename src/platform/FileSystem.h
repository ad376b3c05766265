#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// What a folder entry is. A link counts as what it leads to, a broken one as a file.
enum class EntryKind {
    File,
    Folder,
};

// Which entries a listing gives.
enum class Listed {
    VisibleFiles,           // files that are not hidden
    Files,                  // every file, hidden ones too; never a folder
    VisibleFilesAndFolders, // files and folders that are not hidden, "." and ".." first
};

// Case-insensitive wildcard match of a bare name: "*" any run, "?" one
// character; "*.*" matches every name, also one without a dot.
bool wildcardMatch(const QString &pattern, const QString &name);

// The directory listing. `pathPattern` is a folder path followed by a
// wildcard pattern (or by a separator only, meaning every entry). Names come
// without their folder, in case-insensitive order, the same on every system.
// A name starting with "." counts as hidden on every system; on Windows so
// does an entry that the system marks hidden or as its own.
//
// A folder that does not exist lists nothing (folderFound() tells); a folder
// that exists but cannot be read throws platform::Failure naming it. The
// whole folder is read when the listing starts, so listings never share a
// cursor.
struct ListedEntry {
    QString name;
    EntryKind kind;
    bool hidden;
};

// While one is alive, every folder is read from the disk once: listing the
// same folder again takes the names and kinds that the first listing
// read. A folder import keeps one for the whole command, so that its file
// listings see each folder as the scan read it and the tree is read once.
// Only for the user-interface thread; they nest.
class ListingSnapshot {
public:
    ListingSnapshot();
    ~ListingSnapshot();
    ListingSnapshot(const ListingSnapshot &) = delete;
    ListingSnapshot &operator=(const ListingSnapshot &) = delete;

private:
    friend class DirListing;
    struct Folder {
        bool found = true;
        std::vector<ListedEntry> entries; // every entry, in listing order
    };
    ListingSnapshot *outer_;
    QHash<QString, std::shared_ptr<const Folder>> folders_;
};

class DirListing {
public:
    DirListing(const QString &pathPattern, Listed which);
    ~DirListing();

    // The next name, or "" at the end.
    QString next();
    // What the entry that next() returned last is (links are followed).
    EntryKind kind() const;
    // False when the folder to list did not exist.
    bool folderFound() const { return found_; }

private:
    std::vector<ListedEntry> entries_;
    size_t at_ = 0;
    bool found_ = true;
};

// The first name of a listing, or "" (a folder that cannot be read gives "").
QString firstListed(const QString &pathPattern, Listed which);

// What is at a path (links followed), or nothing when it cannot be examined.
std::optional<EntryKind> entryKind(const QString &path);

// Names the real folder behind a path, so that two paths that lead to the
// same folder (through links, or a link back up the tree) give the same key.
// "" when the path cannot be examined.
QString realFolderKey(const QString &path);

// True for a listed name that the file system cannot be asked for again
// (characters the listing could not represent).
bool unrepresentableName(const QString &name);

} // namespace platform
