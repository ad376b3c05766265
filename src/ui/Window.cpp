/*
 * Keeps the window's pointer value and optional custom image. Both setters go through
 * applyPointer, which clears or sets the widget's cursor. watchPointer records a rule per control
 * and filters that control's Enter and MouseMove events, which pointerMovedOver turns into pointer
 * changes. changeEvent undoes refused window states on a later turn of the event loop.
 */
#include "ui/Window.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

namespace ui {

void Window::setMousePointer(Pointer pointer)
{
    mousePointer_ = pointer;
    applyPointer();
}

void Window::setMouseIcon(const QCursor &cursor)
{
    mouseIcon_ = cursor;
    applyPointer();
}

QCursor Window::effectiveCursor() const
{
    switch (mousePointer_) {
    case Pointer::Hourglass: return QCursor(Qt::WaitCursor);
    // Custom without an image shows the arrow.
    case Pointer::Custom: return mouseIcon_ ? *mouseIcon_ : QCursor(Qt::ArrowCursor);
    case Pointer::Default: break;
    }
    return QCursor(Qt::ArrowCursor);
}

void Window::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & refused_))
        return;
    // Once the change has gone through: undone inside its own event, the
    // window manager's state and Qt's would part.
    QTimer::singleShot(0, this, [this] {
        if (windowState() & refused_)
            setWindowState(windowState() & ~refused_);
    });
}

void Window::applyPointer()
{
    // Default clears the window's cursor rather than setting an arrow, so Qt's own default
    // applies.
    if (mousePointer_ == Pointer::Default)
        unsetCursor();
    else
        setCursor(effectiveCursor());
}

void Window::watchPointer(QWidget *control, PointerRule rule)
{
    // A second call for the same control replaces its rule.
    rules_.insert(control, rule);
    control->setMouseTracking(true);
    control->installEventFilter(this);
}

void Window::pointerMovedOver(QWidget *control)
{
    const auto it = rules_.constFind(control);
    if (it == rules_.constEnd())
        return;
    // Only HandAlways changes the pointer while the hourglass is up.
    const bool busy = mousePointer_ == Pointer::Hourglass;
    switch (*it) {
    case PointerRule::HandAlways: setMousePointer(Pointer::Custom); break;
    case PointerRule::HandUnlessBusy:
        if (!busy)
            setMousePointer(Pointer::Custom);
        break;
    case PointerRule::DefaultUnlessBusy:
        if (!busy)
            setMousePointer(Pointer::Default);
        break;
    }
}

bool Window::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        if (auto *w = qobject_cast<QWidget *>(watched))
            pointerMovedOver(w);
    } else if (event->type() == QEvent::MouseMove) {
        // A move that a control ignored travels on to its parent; only the
        // control under the pointer counts.
        auto *w = qobject_cast<QWidget *>(watched);
        const auto *move = static_cast<QMouseEvent *>(event);
        if (w && !w->childAt(move->position().toPoint()))
            pointerMovedOver(w);
    }
    // The base result is returned, so watched controls still receive every event.
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
