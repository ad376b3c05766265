#pragma once

#include <QCursor>
#include <QString>
#include <optional>

namespace ui {

// Reads a Windows cursor file (.CUR): the first image with its hotspot.
// Images may be stored as 32-bit or 24-bit bitmaps with an AND mask, or as
// PNG. Gives nothing for a file that is not such a cursor.
struct CursorImage {
    QImage image;
    int hotX = 0;
    int hotY = 0;
};

std::optional<CursorImage> readCursorFile(const QString &path);
std::optional<QCursor> loadCursorFile(const QString &path);

} // namespace ui
