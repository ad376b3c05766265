#pragma once

#include <QCursor>
#include <QHash>
#include <QWidget>
#include <optional>

namespace ui {

// Mouse-pointer values of a window.
namespace pointer {
constexpr int Default = 0;
constexpr int Hourglass = 11;
constexpr int Custom = 99; // the window's own pointer image: the hand
} // namespace pointer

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

    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int value);

    void setMouseIcon(const QCursor &cursor);
    bool hasMouseIcon() const { return mouseIcon_.has_value(); }

    // The cursor the window shows for its current pointer value.
    QCursor effectiveCursor() const;

    // Makes moves over `control` change the window's pointer by `rule`.
    void watchPointer(QWidget *control, PointerRule rule);

    // What a move over a watched control does (also called by tests).
    void pointerMovedOver(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyPointer();

    int mousePointer_ = pointer::Default;
    std::optional<QCursor> mouseIcon_;
    QHash<QWidget *, PointerRule> rules_;
};

} // namespace ui
