/*
 * Reads a skin's style sheet from a file, failing with platform::Failure when it cannot be opened,
 * and sets it on windows; before a load, applying does nothing.
 */
#include "ui/SkinFramework.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>

namespace ui {

void SkinFramework::loadSkin(const QString &path, const QString & /*ini*/)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Skin file could not be read: ") + path);
    // At most 4 MiB is read, decoded as UTF-8.
    styleSheet_ = QString::fromUtf8(file.read(4 << 20));
    loaded_ = true;
}

void SkinFramework::applyWindow(QWidget *window)
{
    if (loaded_ && window)
        window->setStyleSheet(styleSheet_);
}

} // namespace ui
