#pragma once

#include <QStringList>

namespace players {

// What the engine plays, for the floors above that may not see it: the file
// dialogs' filter and what the program tells the desktop. Extensions come
// without the dot.
QStringList playableExtensions();
QStringList playableMediaTypes();

} // namespace players
