#pragma once

#include <QString>

namespace platform {

// The separator that stands between a folder and a name in every path the
// program builds: a backslash on Windows, a slash elsewhere.
QString sep();

// Removes the doubled separator that joining a name onto a root folder gives:
// every ":\\" becomes ":\" on Windows; elsewhere a leading "//" becomes "/".
QString reduceRootDoubling(const QString &path);

// The folder that holds the program's executable, without a trailing separator.
QString executableFolder();

} // namespace platform
