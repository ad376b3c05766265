#pragma once

// Real folder trees for listing and import tests: files, folders, links and
// folders that cannot be read.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace trees {

// Makes each path below `root`: a trailing "/" makes a folder, anything else
// a file (with its folders).
inline void make(const QString &root, const QStringList &paths)
{
    for (const QString &p : paths) {
        const QString full = root + QLatin1Char('/') + p;
        if (p.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(full);
        } else {
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile f(full);
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
    }
}

inline bool link(const QString &target, const QString &linkPath)
{
    return QFile::link(target, linkPath);
}

// While alive, the test is subject to permission bits even when it runs as
// root: the capabilities that let root read any folder are lowered for the
// calling thread (the one that lists), and raised again at the end.
class PermissionsApply {
public:
    PermissionsApply()
    {
#ifdef __linux__
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
        active_ = lowered_;
#endif
    }
    ~PermissionsApply()
    {
#ifdef __linux__
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
#endif
    }
    // False when permission bits cannot be made to apply (the test then
    // cannot make a folder unreadable).
    bool active() const { return active_; }

private:
    bool active_ = false;
#ifdef __linux__
    bool lowered_ = false;
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
#endif
};

// Takes every permission from a folder for the life of the object.
class LockedFolder {
public:
    explicit LockedFolder(const QString &path) : path_(path) { ::chmod(QFile::encodeName(path_).constData(), 0); }
    ~LockedFolder() { ::chmod(QFile::encodeName(path_).constData(), 0755); }

private:
    QString path_;
};

} // namespace trees
