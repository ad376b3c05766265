/*
 * Supplies the path pieces the program joins with: the native separator, a cleanup for the doubled
 * separator after a root folder, and the executable's folder in native form.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

QString sep()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\");
#else
    return QStringLiteral("/");
#endif
}

QString reduceRootDoubling(const QString &path)
{
#ifdef Q_OS_WIN
    QString p = path;
    p.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
    return p;
#else
    // Joining the root "/" with "/x" gives "//x", which comes back as "/x".
    if (path.startsWith(QStringLiteral("//")))
        return path.mid(1);
    return path;
#endif
}

QString executableFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

} // namespace platform
