#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace ui {

class SkinFramework;
class Window;

// The windows' design font: Arial, bold, at the given size in points.
QFont arialBold(double points);

// True when a file exists at the path. Never fails: an empty path, a path
// ending with a separator and anything unreadable give false.
bool fileExists(const QString &path);

// Moves the window to the centre of its screen (outer size; a window larger
// than the screen gets a negative position rather than being clamped).
void centreOnScreen(QWidget *window);

// The skin path and the start-up look of the main window: with a skin file
// beside the program, button-face backgrounds and the skin applied; without
// it, nothing changes.
QString skinPath(const QString &programFolder);
void applyAppearance(QWidget *mainWindow, const QString &programFolder, ui::SkinFramework &skin);

// Button-face background for a dialog and its frames, check boxes, option
// buttons and labels.
void applyDialogColors(QWidget *window);

// The program's icon at every size the artwork has (16 to 256 pixels), so
// title bars and task lists get the small icons drawn for their size (and
// some window managers, openbox among them, show no icon at all when a
// window offers only a 256-pixel one). Empty where the icon resource is not
// linked in, as in most tests.
QIcon applicationIcon();

// Loads "HAND-M.CUR" from the program folder as the window's custom pointer
// image when the file exists.
void loadHandPointer(Window *window, const QString &programFolder);

} // namespace ui
