/*
 * Names the application, gives every window its icon, and keeps the program running when its last
 * window closes.
 */
#include "app/Program.h"

#include "ui/Appearance.h"
#include "ui/Product.h"

#include <QApplication>

namespace app {

void setUpApplication()
{
    QApplication::setApplicationName(ui::kProductName);
    QApplication::setWindowIcon(ui::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace app
