#include "ui/CommandButton.h"

#include <QKeyEvent>

namespace ui {

namespace {

bool isActivationKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

QString withKey(const QString &text, const QKeySequence &key)
{
    if (key.isEmpty())
        return text;
    return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

void setCaption(QAbstractButton *button, const QString &caption)
{
    if (auto *command = qobject_cast<CommandButton *>(button))
        command->setCaption(caption);
    else
        button->setText(caption);
}

void CommandButton::setKey(const QKeySequence &key)
{
    key_ = key;
    showKey();
}

void CommandButton::setCaption(const QString &caption)
{
    if (caption == text())
        return;
    setText(caption);
    showKey();
}

void CommandButton::showKey()
{
    // The button's own shortcut is what screen readers read as its key.
    setShortcut(key_);
    setToolTip(key_.isEmpty() ? QString() : withKey(text(), key_));
}

bool CommandButton::event(QEvent *event)
{
    // Return on the focused button is the button's, not a shortcut's (the
    // delay dialog's Return for "OK" must not press "OK" from "Cancel").
    if (event->type() == QEvent::ShortcutOverride && isActivationKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void CommandButton::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event)) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace ui
