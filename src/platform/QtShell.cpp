/*
 * Hands folders and web addresses to the desktop through QDesktopServices, a local path as a file
 * URL.
 */
#include "platform/QtShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool QtShell::openFolder(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool QtShell::openWebAddress(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace platform
