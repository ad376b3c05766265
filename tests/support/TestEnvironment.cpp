#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

namespace testenv {

IsolatedSettings::IsolatedSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    wipe();
}

void IsolatedSettings::wipe()
{
#ifdef Q_OS_WIN
    // The registry has no folder to point elsewhere: the tests own the
    // maker's key (they run as a user of their own, or in a Wine prefix).
    QSettings("HKEY_CURRENT_USER\\Software\\Tavenrook", QSettings::NativeFormat).remove(QString());
#endif
    QDir dir(dir_.path());
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden))
        QFile::remove(f.absoluteFilePath());
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace testenv
