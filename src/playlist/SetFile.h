#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace playlist {

// A saved set: the list's entries in order, each with its own level and
// mute, and the options the whole list plays with.
struct SetEntry {
    QString path;
    double levelDb = 0; // relative to the usual level
    bool muted = false;
    bool operator==(const SetEntry &) const = default;
};

struct SavedSet {
    QList<SetEntry> entries;
    std::optional<int> loopOption;   // the check box's value, 0..2
    std::optional<QString> delayText; // as typed in the delay dialog
    bool operator==(const SavedSet &) const = default;
};

// A list file larger than this is not one the program wrote, and reading
// it whole into the list would stall the window.
constexpr qint64 kMaxSetFileBytes = 4 * 1024 * 1024;
// Levels a set may give an entry, in dB.
constexpr double kMinSetLevelDb = -120;
constexpr double kMaxSetLevelDb = 24;

// The set as a UTF-8 extended M3U, as other players read it: "#EXTM3U", then
// one path per line, relative to listFolder when the file lies under it.
// Our own options go on comment lines other players skip: "#CHORUSDECK-LOOP:",
// "#CHORUSDECK-DELAY:" at the top, "#CHORUSDECK-LEVEL:" and
// "#CHORUSDECK-MUTE:" before the path they belong to. A name that is not
// UTF-8 is written as its bytes, as the file system has it. Throws
// platform::Failure for a name no list file can hold (a line break in it).
QByteArray formatSet(const SavedSet &set, const QString &listFolder);

// Reads a list file's bytes, any M3U with or without our options; relative
// paths are taken from listFolder. A list names files on this computer
// only: Internet addresses, devices, pipes, folders, system files, and
// relative paths that climb out of listFolder are refused, and so is a file
// that is binary data or damaged. Any of them refuses the whole list with
// platform::Failure, its description naming the lines. A path that does not
// exist is kept: it shows "file not found" when played.
SavedSet parseSet(const QByteArray &bytes, const QString &listFolder, const QString &fileName);

// The folder a list file lies in, without a trailing separator.
QString listFolderOf(const QString &listPath);

// The list file at path, read or written whole; platform::Failure as above,
// and for a file that is too large, not a file, or cannot be saved (the old
// file then stays as it was).
SavedSet readSetFile(const QString &path);
void writeSetFile(const QString &path, const SavedSet &set);

} // namespace playlist
