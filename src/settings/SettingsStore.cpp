#include "settings/SettingsStore.h"

#include "platform/DataFile.h"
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
#include <sys/stat.h>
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

// Far more than three preferences ever take: a file this large was not
// written by us, and reading it whole would hold up the window.
constexpr qint64 kMaxStoreBytes = 1 << 20;

// Where the store of `application` lies. Qt decides that (and tests move
// it), but opening the store reads it at once, so Qt is asked about a name
// that no file has.
QString storeFile(const QString &application)
{
    static const QString probe = QStringLiteral("chorusdeck-store-location");
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, probe);
    QString file = settings.fileName();
    const qsizetype at = file.lastIndexOf(probe);
    return at < 0 ? QString() : file.replace(at, probe.size(), application);
}

// Why the store at `file` cannot be read, or "" when it can (a file that
// does not exist yet can). A pipe, device or socket in its place would
// block or be read for ever, so nothing but a regular file is opened.
QString unusable(const QString &file)
{
    switch (platform::pathKind(file)) {
    case platform::PathKind::Missing: return QString();
    case platform::PathKind::Folder: return QCoreApplication::translate("settings::SettingsStore", "it is a folder");
    case platform::PathKind::Special:
        return QCoreApplication::translate("settings::SettingsStore", "it is not an ordinary file");
    case platform::PathKind::Regular: break;
    }
    if (QFileInfo(file).size() > kMaxStoreBytes)
        return QCoreApplication::translate("settings::SettingsStore", "it is larger than 1 MB");
    return QString();
}

// Says once per file and reason that the stored values are not used, on
// standard error, the only place the store may speak: the program goes on
// with its defaults.
void noteUnusable(const QString &file, const QString &why)
{
    static QStringList told;
    const QString key = file + QLatin1Char('\n') + why;
    if (told.contains(key))
        return;
    told << key;
    const QString text = QStringLiteral("chorusdeck: ") +
                         QCoreApplication::translate("settings::SettingsStore",
                                                     "the settings in %1 cannot be used (%2); the defaults apply.")
                             .arg(QDir::toNativeSeparators(file), why) +
                         QLatin1Char('\n');
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

#ifndef Q_OS_WIN

// The file a link at `path` leads to, through any chain of links; the path
// itself when it is no link. "" for a chain that never ends.
QString linkedFile(const QString &path)
{
    QString target = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    return QString();
}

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
    // A file the user keeps private (0600) stays private.
    struct stat st = {};
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 &&
        ::chmod(QFile::encodeName(fresh).constData(), st.st_mode & 07777) != 0) {
        discard();
        return false;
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

QString readSetting(const QString &application, const QString &section, const QString &key,
                    const QString &defaultText)
{
    const QString file = storeFile(application);
    if (const QString why = unusable(file); !why.isEmpty()) {
        noteUnusable(file, why);
        return defaultText;
    }
    const auto store = openStore(application);
    const QVariant v = store->value(section + QLatin1Char('/') + key);
    if (!v.isValid())
        return defaultText;
    return v.toString();
}

void saveSetting(const QString &application, const QString &section, const QString &key,
                 const QString &text)
{
    // A store that cannot be read cannot be rewritten without losing what
    // it holds, nor is a pipe or device in its place ever opened.
    if (const QString file = storeFile(application); !unusable(file).isEmpty())
        cannotSave(key, file);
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
    // A file that cannot be read (no permission) cannot be rewritten
    // without losing what it holds.
    const QString named = store.fileName();
    if (store.status() != QSettings::NoError)
        cannotSave(key, named);
    // A store the user keeps elsewhere through a link stays there: the file
    // behind the link is replaced, not the link.
    const QString file = linkedFile(named);
    if (file.isEmpty())
        cannotSave(key, named);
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
    QLockFile lock(named + QStringLiteral(".lock"));
    if (!lock.tryLock(5000) || !replaceVerified(file, values))
        cannotSave(key, file);
#endif
}

QString read(const QString &key, const QString &defaultText)
{
    return readSetting(QString::fromLatin1(kApplication), QString::fromLatin1(kSection), key, defaultText);
}

void write(const QString &key, const QString &text)
{
    saveSetting(QString::fromLatin1(kApplication), QString::fromLatin1(kSection), key, text);
}

} // namespace settings
