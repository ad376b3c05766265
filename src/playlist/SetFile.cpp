/*
 * Converts a saved set to and from the bytes of an extended M3U list file. formatSet writes the
 * header and the list-wide options, then each entry's level and mute lines before its path, which
 * is relative to the list's folder where possible. parseSet reads line by line: options fill
 * either the set or a pending entry, and the next path line takes that entry into the set. Refused
 * lines are gathered in Problems and thrown together at the end, so a file is taken whole or not
 * at all.
 */
#include "playlist/SetFile.h"

#include "platform/DataFile.h"
#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "settings/Conversions.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace playlist {

namespace {


const QByteArray kHeader = QByteArrayLiteral("#EXTM3U");
const QByteArray kOption = QByteArrayLiteral("#CHORUSDECK-");
const QByteArray kLoop = QByteArrayLiteral("LOOP");
const QByteArray kDelay = QByteArrayLiteral("DELAY");
const QByteArray kLevel = QByteArrayLiteral("LEVEL");
const QByteArray kMute = QByteArrayLiteral("MUTE");
constexpr qsizetype kMaxLineBytes = 8192; // past any path a system takes
constexpr int kProblemsShown = 5;

// What the reader refuses, gathered so that the message names every line
// the user has to look at (the first few of them).
class Problems {
public:
    // Every problem is counted, but only the first kProblemsShown are written out: 8 refused lines
    // show 5, followed by "(and 3 more lines like these)".
    void add(int line, const QString &what)
    {
        if (count_++ < kProblemsShown)
            lines_ << QCoreApplication::translate("playlist::SetFile", "Line %1: %2").arg(line).arg(what);
    }
    void throwIfAny(const QString &fileName) const
    {
        if (count_ == 0)
            return;
        QString text = QCoreApplication::translate("playlist::SetFile", "%1 cannot be opened as a list; nothing was changed.").arg(fileName);
        text += QStringLiteral("\n\n") + lines_.join(QLatin1Char('\n'));
        if (count_ > kProblemsShown)
            text += QLatin1Char('\n') + QCoreApplication::translate("playlist::SetFile", "(and %1 more lines like these)").arg(count_ - kProblemsShown);
        throw platform::Failure(text);
    }

private:
    QStringList lines_;
    int count_ = 0;
};

// Control bytes other than LF, CR and tab, and also DEL, mark the data as binary; bytes from 0x80
// up pass, so UTF-8 names are kept.
bool isBinary(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

// "http://", "smb://", "data:", "file:" and the like: an address, not a path.
// A one-letter scheme is a Windows drive.
bool looksLikeUrl(const QByteArray &line)
{
    // The scheme needs two or more characters, so "C:\a.mp3" is not an address; only the first 64
    // bytes are examined.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:(//)?"));
    const QRegularExpressionMatch match = scheme.match(QString::fromLatin1(line.left(64)));
    if (!match.hasMatch())
        return false;
    // With "//" the line is always an address; without it, only the bare schemes below count, so
    // "Track:1.mp3" stays a file name.
    if (!match.captured(1).isEmpty())
        return true;
    static const QStringList bare{QStringLiteral("data"), QStringLiteral("file"), QStringLiteral("javascript"),
                                  QStringLiteral("mailto"), QStringLiteral("urn"), QStringLiteral("about")};
    return bare.contains(match.captured(0).chopped(1), Qt::CaseInsensitive);
}

bool isSystemPath(const QString &clean)
{
#ifdef Q_OS_WIN
    Q_UNUSED(clean);
    return false;
#else
    // The prefix must end at a separator, so "/devices/a.mp3" passes while "/dev/null" is refused.
    for (const char *root : {"/dev", "/proc", "/sys"}) {
        const QLatin1String r(root);
        if (clean == r || clean.startsWith(r + QLatin1Char('/')))
            return true;
    }
    return false;
#endif
}

bool isRelative(const QString &path) { return QDir::isRelativePath(path); }

QString shown(const QByteArray &line) { return platform::decodeFileName(line.left(200)); }

// The key runs from the prefix to the first colon, and the value is the trimmed rest. LEVEL and
// MUTE go to next, the entry that the following path line carries. DELAY must read as a
// non-negative 16-bit number but is kept as written, so "2.5" stays "2.5".
void readOption(const QByteArray &line, int number, SavedSet &set, SetEntry &next, Problems &problems)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArray key = line.mid(kOption.size(), colon < 0 ? -1 : colon - kOption.size());
    const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed();
    const auto unusable = [&] {
        problems.add(number, QCoreApplication::translate("playlist::SetFile", "\"%1\" is not a setting this program can use.").arg(shown(line)));
    };
    bool ok = false;
    if (key == kLoop) {
        const int loop = value.toInt(&ok);
        if (ok && loop >= 0 && loop <= 2)
            set.loopOption = loop;
        else
            unusable();
    } else if (key == kDelay) {
        const QString text = QString::fromUtf8(value);
        try {
            if (settings::toInt16(text) < 0)
                unusable();
            else
                set.delayText = text;
        } catch (const platform::Failure &) {
            unusable();
        }
    } else if (key == kLevel) {
        const double db = value.toDouble(&ok);
        if (ok && std::isfinite(db) && db >= kMinSetLevelDb && db <= kMaxSetLevelDb)
            next.levelDb = db;
        else
            unusable();
    } else if (key == kMute) {
        const int muted = value.toInt(&ok);
        if (ok && (muted == 0 || muted == 1))
            next.muted = muted == 1;
        else
            unusable();
    }
    // Options of a later version of the program are passed over.
}

// The entry's path in the list, or "" after noting why it is refused.
QString readPath(const QByteArray &line, int number, const QString &listFolder, Problems &problems)
{
    QString path;
    if (looksLikeUrl(line)) {
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        path = url.isValid() ? platform::localPathOfUrl(url) : QString();
        if (path.isEmpty()) {
            problems.add(number, QCoreApplication::translate("playlist::SetFile", "%1 is an Internet address; a list names files on this computer only.")
                                     .arg(shown(line)));
            return {};
        }
    } else {
        path = platform::decodeFileName(line);
    }
    QString clean;
    // A relative path must stay under the list's folder after cleaning: with "/home/u/lists",
    // "../x.mp3" becomes "/home/u/x.mp3" and is refused, while "sub/../y.mp3" becomes
    // "/home/u/lists/y.mp3".
    if (isRelative(path)) {
        const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(listFolder));
        clean = QDir::cleanPath(folder + QLatin1Char('/') + QDir::fromNativeSeparators(path));
        // The trailing "/" keeps "/home/u/lists2" from passing as a path under "/home/u/lists".
        const QString under = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (!clean.startsWith(under)) {
            problems.add(number, QCoreApplication::translate("playlist::SetFile", "%1 leads out of the list's folder through \"..\".").arg(shown(line)));
            return {};
        }
    } else {
        clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    }
    if (isSystemPath(clean)) {
        problems.add(number, QCoreApplication::translate("playlist::SetFile", "%1 is a system file, not a sound file.").arg(shown(line)));
        return {};
    }
    const platform::PathKind kind = platform::pathKind(clean);
    if (kind == platform::PathKind::Special || kind == platform::PathKind::Folder) {
        problems.add(number, QCoreApplication::translate("playlist::SetFile", "%1 is a folder, device or pipe, not a sound file.").arg(shown(line)));
        return {};
    }
    return QDir::toNativeSeparators(clean);
}

// The path as the list file writes it: relative when under listFolder.
QByteArray pathLine(const QString &path, const QString &listFolder)
{
    const QString sep = platform::sep();
    const QString under = listFolder.endsWith(sep) ? listFolder : listFolder + sep;
    QString written = path;
    // Only paths strictly inside listFolder are shortened: with "/m", "/m/a.mp3" is written as
    // "a.mp3", but "/mx/a.mp3" stays absolute.
    if (!listFolder.isEmpty() && path.startsWith(under) && path.size() > under.size()) {
        written = path.mid(under.size());
        // Read back, a line starting with "#" would be a comment.
        if (written.startsWith(QLatin1Char('#')))
            written.prepend(QLatin1Char('.') + sep);
    }
    return platform::encodeFileName(written);
}

} // namespace

// "/lists/a.m3u8" gives "/lists", "/a.m3u8" gives the separator alone, and a bare name gives the
// current folder.
QString listFolderOf(const QString &listPath)
{
    const QString sep = platform::sep();
    const qsizetype at = listPath.lastIndexOf(sep);
    if (at < 0)
        return QDir::currentPath();
    return at == 0 ? sep : platform::reduceRootDoubling(listPath.left(at));
}

QByteArray formatSet(const SavedSet &set, const QString &listFolder)
{
    // The list-wide options come before every entry, so a reader gives them to the set and not to
    // an entry.
    QByteArray out = kHeader + '\n';
    if (set.loopOption)
        out += kOption + kLoop + ':' + QByteArray::number(*set.loopOption) + '\n';
    if (set.delayText)
        out += kOption + kDelay + ':' + set.delayText->simplified().toUtf8() + '\n';
    for (qsizetype i = 0; i < set.entries.size(); ++i) {
        const SetEntry &entry = set.entries.at(i);
        // The throw comes before anything is written, so no partial file results.
        if (entry.path.contains(QLatin1Char('\n')) || entry.path.contains(QLatin1Char('\r')))
            throw platform::Failure(
                QCoreApplication::translate("playlist::SetFile", "Entry %1 has a line break in its name, which a list file cannot hold; nothing was saved.")
                    .arg(i + 1));
        // A default level or mute writes no line and reads back as the same default. Levels get
        // two decimals, so -3.456 is written as -3.46.
        if (entry.levelDb != 0)
            out += kOption + kLevel + ':' + QByteArray::number(entry.levelDb, 'f', 2) + '\n';
        if (entry.muted)
            out += kOption + kMute + ":1\n";
        out += pathLine(entry.path, listFolder) + '\n';
    }
    return out;
}

SavedSet parseSet(const QByteArray &bytes, const QString &listFolder, const QString &fileName)
{
    QByteArray text = bytes;
    // A UTF-8 byte-order mark is dropped so that the first line still starts with "#".
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (isBinary(text))
        throw platform::Failure(QCoreApplication::translate("playlist::SetFile", "%1 is not a list of files: it holds binary data. Nothing was changed.")
                                    .arg(fileName));
    SavedSet set;
    SetEntry next;
    Problems problems;
    // Lines are split on LF and numbered from 1; a trailing CR is chopped, so CRLF files read the
    // same.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines and other comment lines leave next alone, so an #EXTINF line between an
        // option and its path keeps the option.
        if (line.trimmed().isEmpty())
            continue;
        if (line.size() > kMaxLineBytes) {
            problems.add(number, QCoreApplication::translate("playlist::SetFile", "the line is too long to name a file."));
            continue;
        }
        // Option lines are tested before the general "#" rule, which would otherwise skip them as
        // comments.
        if (line.startsWith(kOption)) {
            readOption(line, number, set, next, problems);
            continue;
        }
        if (line.startsWith('#'))
            continue; // #EXTM3U, #EXTINF and other players' notes
        // Each path line uses up the pending level and mute, whether its path is taken or refused;
        // options after the last path are dropped.
        next.path = readPath(line, number, listFolder, problems);
        if (!next.path.isEmpty())
            set.entries << next;
        next = SetEntry();
    }
    // The throw comes only after every line is read, so the message names them all; the partial
    // set is discarded.
    problems.throwIfAny(fileName);
    return set;
}

SavedSet readSetFile(const QString &path)
{
    // Relative entries resolve against the list file's own folder, not the current one.
    return parseSet(platform::readDataFile(path, kMaxSetFileBytes), listFolderOf(path), path);
}

void writeSetFile(const QString &path, const SavedSet &set)
{
    platform::writeDataFile(path, formatSet(set, listFolderOf(path)));
}

} // namespace playlist
