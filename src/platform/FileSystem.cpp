#include "platform/FileSystem.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace platform {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
    return c == QLatin1Char('/');
#endif
}

// Plain "*"/"?" matching, ignoring case; backtracks to the last star only,
// so long names and many stars stay linear enough.
bool matchStars(const QString &p, const QString &n)
{
    qsizetype pi = 0, ni = 0, star = -1, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] != QLatin1Char('*') &&
            (p[pi] == QLatin1Char('?') || p[pi].toCaseFolded() == n[ni].toCaseFolded())) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            star = pi++;
            mark = ni;
        } else if (star >= 0) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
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
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QString failureText(const QString &folder, const QString &reason)
{
    return QStringLiteral("Path/File access error: ") + QDir::toNativeSeparators(folder) +
           (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
}

#ifndef Q_OS_UNIX
int attributesOf(const QFileInfo &info)
{
    int a = 0;
    if (info.isDir())
        a |= attr::Directory;
    else
        a |= attr::Archive;
    if (info.fileName().startsWith(QLatin1Char('.')) || info.isHidden())
        a |= attr::Hidden;
    if (!info.isWritable())
        a |= attr::ReadOnly;
    return a;
}
#endif

} // namespace

bool wildcardMatch(const QString &pattern, const QString &name)
{
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    // "*.mp3" and the like: a plain ending.
    if (pattern.size() > 1 && pattern[0] == QLatin1Char('*') && pattern[1] == QLatin1Char('.') &&
        !QStringView(pattern).mid(1).contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        return name.endsWith(QStringView(pattern).mid(1), Qt::CaseInsensitive);
    if (matchStars(pattern, name))
        return true;
    // As on Windows, a closing ".*" also matches a name that ends without a dot.
    return pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
           matchStars(pattern.chopped(2), name);
}

namespace {

ListingSnapshot *currentSnapshot = nullptr;

bool isDots(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// Every entry of a folder with its attributes, in listing order: "." and
// ".." first, as the listing gives them on Windows; then the names in
// case-insensitive order, names equal but for case in code order.
void readFolder(const QString &folder, bool &found, std::vector<ListedEntry> &entries)
{
    found = true;
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = ::opendir(encoded.constData());
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) {
            found = false; // a missing folder lists nothing
            return;
        }
        throw Failure(failureText(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            if (errno != 0) {
                const int error = errno;
                ::closedir(dir);
                throw Failure(failureText(folder, QString::fromLocal8Bit(std::strerror(error))));
            }
            break;
        }
        int a = 0;
        if (isDotOrDotDot(e->d_name)) {
            a = attr::Directory;
        } else {
            bool isDir = false;
            if (e->d_type == DT_DIR) {
                isDir = true;
            } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                // A link counts as what it leads to; a broken one as a file.
                struct stat st;
                isDir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            a = isDir ? attr::Directory : attr::Archive;
            if (e->d_name[0] == '.')
                a |= attr::Hidden;
        }
        // File names are UTF-8 here, as QFile::decodeName has it.
        entries.push_back({QString::fromUtf8(e->d_name), a});
    }
    ::closedir(dir);
#else
    QDir qdir(folder);
    if (!qdir.exists()) {
        found = false;
        return;
    }
    if (!QFileInfo(folder).isReadable())
        throw Failure(failureText(folder, QString()));
    entries.push_back({QStringLiteral("."), attr::Directory});
    entries.push_back({QStringLiteral(".."), attr::Directory});
    const QFileInfoList infos =
        qdir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &info : infos)
        entries.push_back({info.fileName(), attributesOf(info) & ~attr::ReadOnly});
#endif
    std::sort(entries.begin(), entries.end(), [](const ListedEntry &x, const ListedEntry &y) {
        const bool xDots = isDots(x.name);
        const bool yDots = isDots(y.name);
        if (xDots != yDots)
            return xDots;
        const int c = compareIgnoringCase(x.name, y.name);
        return c != 0 ? c < 0 : x.name < y.name;
    });
}

} // namespace

ListingSnapshot::ListingSnapshot() : outer_(currentSnapshot)
{
    currentSnapshot = this;
}

ListingSnapshot::~ListingSnapshot()
{
    currentSnapshot = outer_;
}

DirListing::DirListing(const QString &pathPattern, int mask)
{
    qsizetype cut = pathPattern.size();
    while (cut > 0 && !isSeparator(pathPattern[cut - 1]))
        --cut;
    QString folder = pathPattern.left(cut);
    QString pattern = pathPattern.mid(cut);
    if (pattern.isEmpty())
        pattern = QStringLiteral("*");
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    const bool everyName = pattern == QLatin1String("*") || pattern == QLatin1String("*.*");
    const int special = attr::Hidden | attr::System | attr::Directory;

    std::shared_ptr<const ListingSnapshot::Folder> read;
    if (currentSnapshot)
        read = currentSnapshot->folders_.value(folder);
    if (!read) {
        auto fresh = std::make_shared<ListingSnapshot::Folder>();
        readFolder(folder, fresh->found, fresh->entries);
        read = fresh;
        if (currentSnapshot)
            currentSnapshot->folders_.insert(folder, read);
    }

    found_ = read->found;
    for (const ListedEntry &e : read->entries) {
        if ((e.attributes & special & mask) != (e.attributes & special))
            continue;
        if (!everyName && !wildcardMatch(pattern, e.name))
            continue;
        entries_.push_back(e);
    }
}

DirListing::~DirListing() = default;

QString DirListing::next()
{
    if (at_ >= entries_.size()) {
        at_ = entries_.size() + 1;
        return QString();
    }
    return entries_[at_++].name;
}

int DirListing::attributes() const
{
    if (at_ == 0 || at_ > entries_.size())
        return 0;
    return entries_[at_ - 1].attributes;
}

QString firstListed(const QString &pathPattern, int mask)
{
    try {
        DirListing listing(pathPattern, mask);
        return listing.next();
    } catch (const Failure &) {
        return QString();
    }
}

qint64 fileAttributes(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && isSeparator(trimmed.back()))
        trimmed.chop(1);
    qsizetype cut = trimmed.size();
    while (cut > 0 && !isSeparator(trimmed[cut - 1]))
        --cut;
    const QString name = trimmed.mid(cut);
    const bool hiddenName = name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") &&
                            name != QLatin1String("..");
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return attr::Invalid;
    qint64 a = S_ISDIR(st.st_mode) ? attr::Directory : attr::Archive;
    if (hiddenName)
        a |= attr::Hidden;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        a |= attr::ReadOnly;
    return a;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return attr::Invalid;
    return attributesOf(info) | (hiddenName ? attr::Hidden : 0);
#endif
}

QString realFolderKey(const QString &path)
{
#ifdef Q_OS_UNIX
    // Device and inode name the folder itself, whatever links or bind
    // mounts lead to it.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QString::number(static_cast<quint64>(st.st_dev)) + QLatin1Char(':') +
           QString::number(static_cast<quint64>(st.st_ino));
#else
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.toCaseFolded();
#endif
}

bool unrepresentableName(const QString &name)
{
#ifdef Q_OS_WIN
    // The listing puts "?" where a character has no representation; a real
    // name can never hold one.
    return name.contains(QLatin1Char('?'));
#else
    // Bytes that are not valid in the file-name encoding decode to the
    // replacement character and no longer name the file; "?" is a legal
    // character here.
    return name.contains(QChar(QChar::ReplacementCharacter));
#endif
}

} // namespace platform
