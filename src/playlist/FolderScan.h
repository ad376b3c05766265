#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {
class Dialogs;
class EventLoop;
} // namespace platform

// The shared folder routines: the folder import, drag and drop and the sample
// files all list folders through them.
namespace playlist {

// Extends `folders` (each entry ends with a separator) with every sub-folder
// of its folders, level by level: all direct sub-folders of the listed
// folders, then the next level, and so on (with `recurse`; without it, only
// the direct sub-folders). Hidden folders are not entered, and each real
// folder is scanned at most once, so links leading back up the tree end.
// Yields to the message loop as it goes.
//
// A folder that cannot be read (no permission, vanished) is taken out of the
// list and the scan goes on; once the list is complete, a platform::Failure
// naming those folders is thrown.
void collectSubfolders(QStringList &folders, bool recurse, platform::EventLoop &loop);

// The names of the files in `folder` (with or without a trailing separator)
// that match `pattern`, hidden files included, in listing order. A folder
// that does not exist gives no names; one that cannot be read throws
// platform::Failure.
QStringList listFolderFiles(const QString &folder, const QString &pattern);

} // namespace playlist
