#pragma once

#include <QCursor>
#include <QHash>
#include <QWidget>
#include <optional>

namespace ui {

// The mouse pointer a window shows.
enum class Pointer {
    Default,
    Hourglass,
    Custom, // the window's own pointer image: the hand
};

// A window of the program: it carries a mouse pointer that applies over the
// whole window, controls included, an optional custom pointer image, and the
// rules by which moving the mouse over a control changes that pointer.
class Window : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    enum class PointerRule {
        HandUnlessBusy,    // hand, unless the hourglass is up
        HandAlways,        // hand, even over the hourglass
        DefaultUnlessBusy, // default pointer, unless the hourglass is up
    };

    Pointer mousePointer() const { return mousePointer_; }
    void setMousePointer(Pointer pointer);

    void setMouseIcon(const QCursor &cursor);
    bool hasMouseIcon() const { return mouseIcon_.has_value(); }

    // The cursor the window shows for its current pointer value.
    QCursor effectiveCursor() const;

    // Makes moves over `control` change the window's pointer by `rule`.
    void watchPointer(QWidget *control, PointerRule rule);

    // What a move over a watched control does (also called by tests).
    void pointerMovedOver(QWidget *control);

    // States this window must not be put in; a window manager that does so
    // anyway (a full-screen key, a menu) is answered by undoing it at once.
    // Windows of one fixed size refuse maximised and full screen, which
    // would only put them in a black screen.
    void refuseStates(Qt::WindowStates states) { refused_ = states; }
    Qt::WindowStates refusedStates() const { return refused_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyPointer();

    Pointer mousePointer_ = Pointer::Default;
    std::optional<QCursor> mouseIcon_;
    QHash<QWidget *, PointerRule> rules_;
    Qt::WindowStates refused_ = Qt::WindowMaximized | Qt::WindowFullScreen;
};

} // namespace ui
