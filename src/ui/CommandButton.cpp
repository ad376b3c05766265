#include "ui/CommandButton.h"

#include "ui/Colors.h"

#include <QKeyEvent>
#include <QPainter>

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

void CommandButton::setNote(const QString &note)
{
    if (note == note_)
        return;
    note_ = note;
    showKey();
    setAccessibleDescription(note);
}

void CommandButton::showKey()
{
    // The button's own shortcut is what screen readers read as its key.
    setShortcut(key_);
    QString tip = key_.isEmpty() ? QString() : withKey(text(), key_);
    if (!note_.isEmpty())
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + note_;
    setToolTip(tip);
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

void CommandButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    // Styles draw the keyboard focus in the selection colour, which on a dark
    // theme (Adwaita dark: blue on grey) is too faint to find. Where it is,
    // a ring in the button's text colour goes inside the face.
    const QPalette &pal = palette();
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange) ||
        contrastRatio(pal.color(QPalette::Highlight), pal.color(QPalette::Button)) >= 3)
        return;
    QPainter painter(this);
    painter.setPen(QPen(pal.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
}

} // namespace ui
