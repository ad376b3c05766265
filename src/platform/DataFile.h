#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What a path names, found without opening it (opening a pipe or a device
// can block or have effects of its own).
enum class PathKind { Missing, Regular, Folder, Special };
PathKind pathKind(const QString &path);

// Reads a small file the user chose, such as a saved list: only a regular
// file is read (a pipe, device or socket is refused before anything waits on
// it), and only when it holds at most maxBytes. Throws platform::Failure
// with a description the user can act on.
QByteArray readDataFile(const QString &path, qint64 maxBytes);

// Replaces the file at path with bytes, or leaves it as it was: the bytes go
// to a file beside it that takes its place only once all of them are on the
// disk. Throws platform::Failure saying why it could not (a full disk, no
// permission), with the old file untouched and nothing left beside it.
void writeDataFile(const QString &path, const QByteArray &bytes);

} // namespace platform
