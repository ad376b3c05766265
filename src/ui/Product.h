#pragma once

#include <QString>

namespace ui {

// The title of the program's windows and of every box that has none of its own.
inline const QString kProductName = QStringLiteral("Chorusdeck");

} // namespace ui
