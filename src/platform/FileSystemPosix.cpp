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
        // Names that are not UTF-8 keep their bytes, so that they can be
        // opened again (and played) under the name listed.
        entries.push_back({decodeFileName(QByteArray(e->d_name)), a});
    }
    ::closedir(dir);
}

qint64 pathAttributes(const QString &path, bool hiddenName)
{
    struct stat st;
    if (::stat(encodeFileName(path).constData(), &st) != 0)
        return attr::Invalid;
    qint64 a = S_ISDIR(st.st_mode) ? attr::Directory : attr::Archive;
    if (hiddenName)
        a |= attr::Hidden;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        a |= attr::ReadOnly;
    return a;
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
