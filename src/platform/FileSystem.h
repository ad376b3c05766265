#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform {

// File attribute bits, as the directory listing and the attribute query give them.
namespace attr {
constexpr int Normal = 0;
constexpr int ReadOnly = 1;
constexpr int Hidden = 2;
constexpr int System = 4;
constexpr int Directory = 16;
constexpr int Archive = 32;
constexpr qint64 Invalid = -1;
} // namespace attr

// Case-insensitive wildcard match of a bare name: "*" any run, "?" one
// character; "*.*" matches every name, also one without a dot.
bool wildcardMatch(const QString &pattern, const QString &name);

// The directory listing. `pathPattern` is a folder path followed by a
// wildcard pattern (or by a separator only, meaning every entry). Names come
// without their folder, in case-insensitive order, the same on every system.
// Entries without the hidden, system or directory attribute are always
// returned; entries with some of them only when `mask` asks for each of them,
// so mask 16 gives "." and "..", the folders that are not hidden and the
// ordinary files, and mask 6 gives every file and never a folder. A name
// starting with "." counts as hidden on every system.
//
// A folder that does not exist lists nothing (folderFound() tells); a folder
// that exists but cannot be read throws platform::Failure naming it. The
// whole folder is read when the listing starts, so listings never share a
// cursor.
struct ListedEntry {
    QString name;
    int attributes;
};

// While one is alive, every folder is read from the disk once: listing the
// same folder again takes the names and attributes that the first listing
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
    DirListing(const QString &pathPattern, int mask);
    ~DirListing();

    // The next name, or "" at the end.
    QString next();
    // The attributes of the entry that next() returned last, as the listing
    // found them (links are followed).
    int attributes() const;
    // False when the folder to list did not exist.
    bool folderFound() const { return found_; }

private:
    std::vector<ListedEntry> entries_;
    size_t at_ = 0;
    bool found_ = true;
};

// The first name of a listing, or "" (a folder that cannot be read gives "").
QString firstListed(const QString &pathPattern, int mask);

// The attributes of a path (attr bits), or attr::Invalid when it cannot be read.
qint64 fileAttributes(const QString &path);

// Names the real folder behind a path, so that two paths that lead to the
// same folder (through links, or a link back up the tree) give the same key.
// "" when the path cannot be examined.
QString realFolderKey(const QString &path);

// True for a listed name that the file system cannot be asked for again
// (characters the listing could not represent).
bool unrepresentableName(const QString &name);

} // namespace platform
