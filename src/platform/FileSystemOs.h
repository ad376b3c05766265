#pragma once

// What the listing needs of the operating system: one implementation per
// system (FileSystemPosix.cpp, FileSystemWindows.cpp), the build picks one.
// Everything above this line is the same everywhere.

#include "platform/FileSystem.h"

#include <QChar>
#include <QString>
#include <vector>

namespace platform {

// "Path/File access error: <folder>" with the system's reason, for listings
// that fail.
QString failureText(const QString &folder, const QString &reason);

namespace os {

bool isSeparator(QChar c);

// Every entry of a folder, "." and ".." included, in
// any order. found is false for a missing folder (which lists nothing);
// throws Failure for a folder that exists and cannot be read.
void readFolder(const QString &folder, bool &found, std::vector<ListedEntry> &entries);

// What is at the path, nothing when nothing is there.
std::optional<EntryKind> pathKind(const QString &path);

} // namespace os
} // namespace platform
