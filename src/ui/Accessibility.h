#pragma once

#include <QAccessible>

class QWidget;

namespace ui {

// What a window is to a screen reader. Qt presents a window made from a
// plain widget as a "filler", a piece of layout; the main window is a frame
// and the delay dialog a dialog. Call before the window is first shown.
void setWindowRole(QWidget *window, QAccessible::Role role);

} // namespace ui
