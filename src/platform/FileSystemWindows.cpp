#include "platform/FileSystemOs.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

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

} // namespace

namespace os {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

void readFolder(const QString &folder, bool &found, std::vector<ListedEntry> &entries)
{
    found = true;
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
}

qint64 pathAttributes(const QString &path, bool hiddenName)
{
    const QFileInfo info(path);
    if (!info.exists())
        return attr::Invalid;
    return attributesOf(info) | (hiddenName ? attr::Hidden : 0);
}

} // namespace os

QString realFolderKey(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.toCaseFolded();
}

bool unrepresentableName(const QString &name)
{
    // The listing puts "?" where a character has no representation; a real
    // name can never hold one.
    return name.contains(QLatin1Char('?'));
}

} // namespace platform
