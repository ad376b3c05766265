/*
 * Start-up look helpers for the windows. applyAppearance acts only when the skin file x/o.cjs
 * beside the program is a visible ordinary file: it colours the window and its controls
 * button-face, then has the skin framework load the skin and apply it, menus and dialogs included.
 * applyDialogColors gives a dialog the same colouring without a skin.
 */
#include "ui/Appearance.h"

#include "platform/Paths.h"
#include "platform/WindowPlacement.h"
#include "ui/Colors.h"
#include "ui/CursorFile.h"
#include "ui/SkinFramework.h"
#include "ui/Window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

namespace ui {

QFont arialBold(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A trailing separator names a folder, so the path fails without touching the disk.
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return false;
    const QFileInfo info(path);
    // An entry whose modification time cannot be read counts as absent.
    return info.exists() && info.lastModified().isValid();
}

void centreOnScreen(QWidget *window)
{
    // The outer size counts, title bar and frame included; under a window
    // manager that is only known once the window is framed, so the window is
    // centred again then.
    platform::centreOn(window, [window] {
        QScreen *screen = window->screen();
        // A window with no screen yet gives an empty rectangle to centre on.
        return screen ? screen->geometry() : QRect();
    });
}

QString skinPath(const QString &programFolder)
{
    return programFolder + platform::sep() + QStringLiteral("x") + platform::sep() + QStringLiteral("o.cjs");
}

namespace {
void colorControls(QWidget *window)
{
    // Only direct children are coloured, and only group boxes are walked into, so controls nested
    // in other kinds of container keep their palette.
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w)
            continue;
        if (qobject_cast<QGroupBox *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
            qobject_cast<QLabel *>(w))
            ui::setBackColor(w, ui::kButtonFace);
        // Controls inside frames belong to the window as well.
        if (qobject_cast<QGroupBox *>(w))
            colorControls(w);
    }
}
} // namespace

void applyAppearance(QWidget *mainWindow, const QString &programFolder, ui::SkinFramework &skin)
{
    const QString path = skinPath(programFolder);
    const QFileInfo info(path);
    // A folder, a missing file or a hidden file leaves the window untouched.
    if (!info.isFile() || info.isHidden())
        return;
    ui::setBackColor(mainWindow, ui::kButtonFace);
    colorControls(mainWindow);
    skin.loadSkin(path, QString());
    skin.setApplyOptions(skin.applyOptions() | 1);
    skin.setApplyMenus(true);
    skin.setApplyDialogs(true);
    skin.applyWindow(mainWindow);
}

void applyDialogColors(QWidget *window)
{
    ui::setBackColor(window, ui::kButtonFace);
    colorControls(window);
}

void loadHandPointer(Window *window, const QString &programFolder)
{
    const QString path = programFolder + platform::sep() + QStringLiteral("HAND-M.CUR");
    if (!fileExists(path))
        return;
    // A cursor file that fails to load leaves the pointer as it was.
    if (auto cursor = ui::loadCursorFile(path))
        window->setMouseIcon(*cursor);
}

QIcon applicationIcon()
{
    QIcon icon;
    // The unsized name comes last; each resource that exists is added and the rest are skipped.
    for (const char *suffix : {"-16", "-32", "-48", "-64", "-128", ""}) {
        const QString file = QStringLiteral(":/icons/chorusdeck%1.png").arg(QLatin1StringView(suffix));
        if (QFileInfo::exists(file))
            icon.addFile(file);
    }
    return icon;
}

} // namespace ui
