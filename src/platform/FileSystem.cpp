/*
 * Lists the entries of a folder in one fixed order on every system and filters them by kind and
 * wildcard. DirListing splits a path pattern into a folder and a pattern, reads the whole folder
 * through os::readFolder, sorts it, keeps the matching entries, and hands them out through next()
 * and kind(). While a ListingSnapshot lives, each folder's result is cached in it under the folder
 * string, and later listings of that folder reuse it. Snapshots stack through currentSnapshot and
 * outer_, so they must end in reverse order of creation.
 */
#include "platform/FileSystem.h"

#include "platform/Failure.h"
#include "platform/FileSystemOs.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>

namespace platform {

namespace {

// Plain "*"/"?" matching, ignoring case; backtracks to the last star only,
// so long names and many stars stay linear enough.
bool matchStars(const QString &p, const QString &n)
{
    // star is the pattern position of the last "*", and mark is the name position where that
    // star's run currently ends.
    qsizetype pi = 0, ni = 0, star = -1, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] != QLatin1Char('*') &&
            (p[pi] == QLatin1Char('?') || p[pi].toCaseFolded() == n[ni].toCaseFolded())) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            // A star first matches nothing.
            star = pi++;
            mark = ni;
        } else if (star >= 0) {
            // On a mismatch the last star takes one more character. "a*c" against "abc" fails "c"
            // against "b", then retries with the star covering "b".
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest.
    while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

// The order of names in a folder as NTFS keeps it: code order of the
// upper-cased names, so "_" comes after the letters.
int compareIgnoringCase(const QString &x, const QString &y)
{
    const qsizetype n = std::min(x.size(), y.size());
    const auto upper = [](QChar c) -> char16_t {
        const char16_t u = c.unicode();
        // ASCII takes a fast path; "_" (0x5F) sorts after "Z" (0x5A).
        if (u < 0x80)
            return (u >= u'a' && u <= u'z') ? char16_t(u - 32) : u;
        return c.toUpper().unicode();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = upper(x[i]);
        const char16_t b = upper(y[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // With an equal prefix, the shorter name comes first.
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

} // namespace

QString failureText(const QString &folder, const QString &reason)
{
    // The reason is added in parentheses only when there is one.
    return QCoreApplication::translate("platform::Failure", "Path/File access error: ") + QDir::toNativeSeparators(folder) +
           (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
}

bool wildcardMatch(const QString &pattern, const QString &name)
{
    // "*.mp3" takes the fast path, so "SONG.MP3" matches it.
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    // "*.mp3" and the like: a plain ending.
    if (pattern.size() > 1 && pattern[0] == QLatin1Char('*') && pattern[1] == QLatin1Char('.') &&
        !QStringView(pattern).mid(1).contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        return name.endsWith(QStringView(pattern).mid(1), Qt::CaseInsensitive);
    // When this fails, "a.*" against "a" retries as "a" against "a", which matches.
    if (matchStars(pattern, name))
        return true;
    // As on Windows, a closing ".*" also matches a name that ends without a dot.
    return pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
           matchStars(pattern.chopped(2), name);
}

namespace {

// The innermost live snapshot, or null when there is none.
ListingSnapshot *currentSnapshot = nullptr;

bool isDots(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// Every entry of a folder, in listing order: "." and
// ".." first, as the listing gives them on Windows; then the names in
// case-insensitive order, names equal but for case in code order.
void readFolder(const QString &folder, bool &found, std::vector<ListedEntry> &entries)
{
    os::readFolder(folder, found, entries);
    // Names equal but for case fall back to QString's order of UTF-16 code units, so "A" comes
    // before "a".
    std::sort(entries.begin(), entries.end(), [](const ListedEntry &x, const ListedEntry &y) {
        const bool xDots = isDots(x.name);
        const bool yDots = isDots(y.name);
        if (xDots != yDots)
            return xDots;
        const int c = compareIgnoringCase(x.name, y.name);
        return c != 0 ? c < 0 : x.name < y.name;
    });
}

bool listedAs(const ListedEntry &e, Listed which)
{
    switch (which) {
    case Listed::VisibleFiles: return e.kind == EntryKind::File && !e.hidden;
    case Listed::Files: return e.kind == EntryKind::File;
    case Listed::VisibleFilesAndFolders: return !e.hidden;
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

// Pushes this snapshot; the destructor pops it back to outer_.
ListingSnapshot::ListingSnapshot() : outer_(currentSnapshot)
{
    currentSnapshot = this;
}

ListingSnapshot::~ListingSnapshot()
{
    currentSnapshot = outer_;
}

DirListing::DirListing(const QString &pathPattern, Listed which)
{
    qsizetype cut = pathPattern.size();
    while (cut > 0 && !os::isSeparator(pathPattern[cut - 1]))
        --cut;
    QString folder = pathPattern.left(cut);
    QString pattern = pathPattern.mid(cut);
    if (pattern.isEmpty())
        pattern = QStringLiteral("*");
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    const bool everyName = pattern == QLatin1String("*") || pattern == QLatin1String("*.*");

    std::shared_ptr<const ListingSnapshot::Folder> read;
    // The folder string is the cache key as written, so "/music/" and "/music" are read and cached
    // separately.
    if (currentSnapshot)
        read = currentSnapshot->folders_.value(folder);
    if (!read) {
        auto fresh = std::make_shared<ListingSnapshot::Folder>();
        // readFolder may throw Failure, and then nothing is cached.
        readFolder(folder, fresh->found, fresh->entries);
        read = fresh;
        if (currentSnapshot)
            currentSnapshot->folders_.insert(folder, read);
    }

    // A missing folder has no entries, so the listing is empty and folderFound() is false.
    found_ = read->found;
    for (const ListedEntry &e : read->entries) {
        if (!listedAs(e, which))
            continue;
        if (!everyName && !wildcardMatch(pattern, e.name))
            continue;
        entries_.push_back(e);
    }
}

DirListing::~DirListing() = default;

// at_ moves one past the size, so kind() after the end returns File.
QString DirListing::next()
{
    if (at_ >= entries_.size()) {
        at_ = entries_.size() + 1;
        return QString();
    }
    return entries_[at_++].name;
}

EntryKind DirListing::kind() const
{
    // Before the first next() or after the end, the kind is File.
    if (at_ == 0 || at_ > entries_.size())
        return EntryKind::File;
    return entries_[at_ - 1].kind;
}

QString firstListed(const QString &pathPattern, Listed which)
{
    // A folder that cannot be read gives "", the same as an empty or missing folder.
    try {
        DirListing listing(pathPattern, which);
        return listing.next();
    } catch (const Failure &) {
        return QString();
    }
}

std::optional<EntryKind> entryKind(const QString &path)
{
    // Empty when nothing is at the path.
    return os::pathKind(path);
}

} // namespace platform
