#include "settings/SettingsStore.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSettings>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace settings {

namespace {

[[noreturn]] void cannotSave(const QString &key, const QString &where)
{
    throw platform::Failure(
        QCoreApplication::translate("platform::Failure",
                                    "Path/File access error: the setting \"%1\" could not be saved in %2")
            .arg(key, where));
}

#ifndef Q_OS_WIN

using Values = QList<std::pair<QString, QVariant>>;

bool sameValues(QSettings &stored, const Values &values)
{
    if (stored.status() != QSettings::NoError || stored.allKeys().size() != values.size())
        return false;
    for (const auto &[key, value] : values) {
        if (stored.value(key) != value)
            return false;
    }
    return true;
}

bool flushToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    return true;
#endif
}

// Puts `values` in place of the settings file, or leaves the file as it is.
// Qt's own writer does not notice when the disk runs out of room while it
// finishes a file (it puts the cut file in place of the old one), so the
// new file is written beside the old one, read back from a copy that no
// one has read before (what it holds on the disk, not what was meant), and
// only then put in its place.
bool replaceVerified(const QString &file, const Values &values)
{
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString fresh = file + QStringLiteral(".new-") + tag;
    const QString check = file + QStringLiteral(".check-") + tag;
    const auto discard = [&] {
        QFile::remove(fresh);
        QFile::remove(check);
    };
    {
        QSettings out(fresh, QSettings::IniFormat);
        for (const auto &[key, value] : values)
            out.setValue(key, value);
        out.sync();
        if (out.status() != QSettings::NoError) {
            discard();
            return false;
        }
    }
    bool good = QFile::copy(fresh, check);
    if (good) {
        QSettings back(check, QSettings::IniFormat);
        good = sameValues(back, values);
    }
    const QFileInfo old(file);
    const qint64 oldSize = old.exists() ? old.size() : -1;
    const QDateTime oldTime = old.exists() ? old.lastModified() : QDateTime();
    good = good && flushToDisk(fresh) &&
           std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()) == 0;
    discard();
    if (good) {
        // The store's readers take a file of the same size and time as the
        // one they read last for unchanged; two writes within a millisecond
        // must not look like one.
        QFile written(file);
        const QFileInfo now(file);
        if (now.size() == oldSize && now.lastModified() <= oldTime && written.open(QIODevice::ReadWrite))
            written.setFileTime(oldTime.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return good;
}

#endif

// The store of one application of the maker's. On Windows that is the key
// HKEY_CURRENT_USER\Software\<application>, each section a key under it
// holding its values as text; QSettings' own naming of a store without a
// program name would put them under "...\<application>\OrganizationDefaults".
std::unique_ptr<QSettings> openStore(const QString &application)
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + application,
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, application);
#endif
}

} // namespace

QString GetSetting(const QString &application, const QString &section, const QString &key,
                   const QString &defaultText)
{
    const auto store = openStore(application);
    const QVariant v = store->value(section + QLatin1Char('/') + key);
    if (!v.isValid())
        return defaultText;
    return v.toString();
}

void SaveSetting(const QString &application, const QString &section, const QString &key,
                 const QString &text)
{
    const auto opened = openStore(application);
    QSettings &store = *opened;
    const QString path = section + QLatin1Char('/') + key;
    // A value stored already needs no write (restoring the loop option at
    // start-up stores what is there), so a store that cannot be written
    // only matters for real changes.
    if (store.status() == QSettings::NoError && store.contains(path) && store.value(path).toString() == text)
        return;
#ifdef Q_OS_WIN
    store.setValue(path, text);
    store.sync();
    if (store.status() != QSettings::NoError)
        cannotSave(key, store.fileName());
#else
    // A file that cannot be read (its path taken by a folder, no permission)
    // cannot be rewritten without losing what it holds.
    const QString file = store.fileName();
    if (store.status() != QSettings::NoError)
        cannotSave(key, file);
    Values values;
    for (const QString &k : store.allKeys())
        values.append({k, store.value(k)});
    bool replaced = false;
    for (auto &[k, v] : values) {
        if (k == path) {
            v = text;
            replaced = true;
        }
    }
    if (!replaced)
        values.append({path, text});

    // Other programs of the maker may share the file: the store's own lock.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!lock.tryLock(5000) || !replaceVerified(file, values))
        cannotSave(key, file);
#endif
}

QString read(const QString &key, const QString &defaultText)
{
    return GetSetting(QString::fromLatin1(kApplication), QString::fromLatin1(kSection), key, defaultText);
}

void write(const QString &key, const QString &text)
{
    SaveSetting(QString::fromLatin1(kApplication), QString::fromLatin1(kSection), key, text);
}

} // namespace settings
