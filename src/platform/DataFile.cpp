/*
 * Reads and replaces small files the user chose, turning each failure into a platform::Failure
 * with a translated message. Outside Windows, pathKind classifies a path with stat, readDataFile
 * checks the kind before and after opening and reads into a buffer sized by fstat, and
 * writeDataFile writes a temporary file beside the target, syncs it and renames it over the
 * target. On Windows, QFileInfo, QFile and QSaveFile do the same jobs. The throwing helpers are
 * noreturn, so callers close their descriptor before calling them.
 */
#include "platform/DataFile.h"

#include "platform/Failure.h"
#include "platform/FileNames.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QFile>
#include <QSaveFile>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {


[[noreturn]] void tooLarge(const QString &path, qint64 maxBytes)
{
    // The limit is shown in MB with up to three significant digits: 1048576 bytes shows as 1, and
    // 5000000 bytes as 4.77.
    throw Failure(QCoreApplication::translate("platform::DataFile", "%1 is larger than %2 MB, too large for a list.")
                      .arg(path)
                      .arg(double(maxBytes) / (1024 * 1024), 0, 'g', 3));
}

[[noreturn]] void notAFile(const QString &path)
{
    throw Failure(QCoreApplication::translate("platform::DataFile", "%1 is not a file (a folder, device or pipe).").arg(path));
}

} // namespace

#ifndef Q_OS_WIN

namespace {

// strerror's text is taken in the local 8-bit encoding.
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void cannotRead(const QString &path, int error)
{
    throw Failure(QCoreApplication::translate("platform::DataFile", "%1 could not be read: %2").arg(path, systemError(error)));
}

[[noreturn]] void cannotWrite(const QString &path, int error)
{
    throw Failure(QCoreApplication::translate("platform::DataFile", "%1 could not be saved: %2. The file there before is unchanged.")
                      .arg(path, systemError(error)));
}

// Loops because write may take fewer bytes than asked: for 10 bytes, a write of 6 leaves 4 for the
// next round. EINTR is retried; any other error returns false, with errno left for the caller.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

PathKind pathKind(const QString &path)
{
    struct stat info {};
    // stat follows links, so a link to a regular file counts as Regular. A stat that fails for any
    // reason reads as Missing.
    if (::stat(encodeFileName(path).constData(), &info) != 0)
        return PathKind::Missing;
    if (S_ISREG(info.st_mode))
        return PathKind::Regular;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Special;
}

QByteArray readDataFile(const QString &path, qint64 maxBytes)
{
    // Looked at before opening: opening a pipe waits for a writer, opening
    // some devices does something. O_NONBLOCK covers a swap in between.
    const PathKind kind = pathKind(path);
    // Missing is let through so that open reports the system's own reason.
    if (kind == PathKind::Special || kind == PathKind::Folder)
        notAFile(path);
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        cannotRead(path, errno);
    struct stat info {};
    // Checks again what was actually opened, in case the path changed after pathKind looked at it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        notAFile(path);
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        tooLarge(path, maxBytes);
    }
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qint64 got = 0;
    char spare;
    for (;;) {
        // One byte more than the size told, to see a file that grew.
        char *into = got < bytes.size() ? bytes.data() + got : &spare;
        // Asks for the rest of the buffer, then for one byte into spare. With st_size 100, the
        // reads fill 100 bytes, and the next read must return 0 or the file counts as too large.
        const size_t want = got < bytes.size() ? size_t(bytes.size() - got) : 1;
        const ssize_t n = ::read(fd, into, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved before close, which may change it.
            const int error = errno;
            ::close(fd);
            cannotRead(path, error);
        }
        if (n == 0)
            break;
        if (got >= bytes.size()) {
            ::close(fd);
            tooLarge(path, maxBytes); // it grows while we read
        }
        got += n;
    }
    ::close(fd);
    // Drops the tail when the file shrank after fstat, so that got is less than the size.
    bytes.truncate(qsizetype(got));
    return bytes;
}

void writeDataFile(const QString &path, const QByteArray &bytes)
{
    QByteArray target = encodeFileName(path);
    // A link is followed, so the file it leads to is the one replaced.
    if (char *real = ::realpath(target.constData(), nullptr)) {
        target = real;
        std::free(real);
    }
    const PathKind kind = pathKind(decodeFileName(target));
    if (kind == PathKind::Folder || kind == PathKind::Special)
        notAFile(path);
    // The temporary file sits in the same folder as the target, so that rename stays on one file
    // system. mkstemp replaces the XXXXXX and creates the file.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        cannotWrite(path, errno);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // A new file gets the mode any new file would; a replaced one keeps its own.
    mode_t mode = 0;
    struct stat old {};
    if (::stat(target.constData(), &old) == 0) {
        // Keeps the permission bits together with the setuid, setgid and sticky bits.
        mode = old.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set briefly and put back. A mask of 022
        // gives mode 0644.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Short-circuits at the first failing step. fsync runs before the rename, so the bytes are on
    // the disk before the file takes the target's place.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // errno is taken before close can overwrite it.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        // When every step of writing succeeded, the failure was close, so close's errno is the one
        // reported.
        const int reported = written ? errno : error;
        ::unlink(temporary.constData());
        cannotWrite(path, reported);
    }
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        cannotWrite(path, renameError);
    }
}

#else

PathKind pathKind(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return PathKind::Missing;
    if (info.isDir())
        return PathKind::Folder;
    return info.isFile() ? PathKind::Regular : PathKind::Special;
}

QByteArray readDataFile(const QString &path, qint64 maxBytes)
{
    // A missing file is let through so that QFile reports the reason.
    if (pathKind(path) != PathKind::Regular && pathKind(path) != PathKind::Missing)
        notAFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QCoreApplication::translate("platform::DataFile", "%1 could not be read: %2").arg(path, file.errorString()));
    if (file.size() > maxBytes)
        tooLarge(path, maxBytes);
    // Reads one byte past the limit, to catch a file that grew past it after size() was checked.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        tooLarge(path, maxBytes);
    return bytes;
}

void writeDataFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file that commit() moves into place. When any step fails,
    // the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(QCoreApplication::translate("platform::DataFile", "%1 could not be saved: %2. The file there before is unchanged.")
                          .arg(path, file.errorString()));
}

#endif

} // namespace platform
