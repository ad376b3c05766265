#include "platform/FileSystemOs.h"

#include "platform/Failure.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

namespace {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

namespace os {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/');
}

void readFolder(const QString &folder, bool &found, std::vector<ListedEntry> &entries)
{
    found = true;
    const QByteArray encoded = encodeFileName(folder);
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
        EntryKind kind = EntryKind::Folder;
        bool hidden = false;
        if (!isDotOrDotDot(e->d_name)) {
            bool isDir = false;
            if (e->d_type == DT_DIR) {
                isDir = true;
            } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                // A link counts as what it leads to; a broken one as a file.
                struct stat st;
                isDir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            kind = isDir ? EntryKind::Folder : EntryKind::File;
            hidden = e->d_name[0] == '.';
        }
        // Names that are not UTF-8 keep their bytes, so that they can be
        // opened again (and played) under the name listed.
        entries.push_back({decodeFileName(QByteArray(e->d_name)), kind, hidden});
    }
    ::closedir(dir);
}

std::optional<EntryKind> pathKind(const QString &path)
{
    struct stat st;
    if (::stat(encodeFileName(path).constData(), &st) != 0)
        return std::nullopt;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File;
}

} // namespace os

QString realFolderKey(const QString &path)
{
    // Device and inode name the folder itself, whatever links or bind
    // mounts lead to it.
    struct stat st;
    if (::stat(encodeFileName(path).constData(), &st) != 0)
        return QString();
    return QString::number(static_cast<quint64>(st.st_dev)) + QLatin1Char(':') +
           QString::number(static_cast<quint64>(st.st_ino));
}

bool unrepresentableName(const QString &)
{
    // Every name is bytes here, and the listing keeps them (decodeFileName).
    return false;
}

} // namespace platform
