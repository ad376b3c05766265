#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

bool isProgramWindow(const QWidget *w)
{
    if (!w || !w->isWindow() || !w->isVisible())
        return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: return true;
    }
}

class ShownOrder : public QObject {
public:
    QList<QPointer<QWidget>> windows; // oldest first

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow()) {
                windows.removeAll(QPointer<QWidget>(w));
                windows.removeAll(QPointer<QWidget>());
                windows.append(w);
            }
        }
        return false;
    }
};

ShownOrder *g_order = nullptr;

// The frame a window manager puts around a window: what its outer frame
// adds to its client area, nothing while it is not framed (yet).
QMargins frameOf(const QWidget *w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    // While a window is being mapped or unmapped Qt may report a frame that
    // does not surround it; that is no frame.
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return QMargins();
    return m;
}

// What the window manager will most likely put around a window that it has
// not framed yet: what it put around another window of the program.
QMargins likelyFrame(const QWidget *window)
{
    if (const QMargins own = frameOf(window); !own.isNull())
        return own;
    if (const QWidget *parent = window->parentWidget()) {
        if (const QMargins m = frameOf(parent->window()); !m.isNull())
            return m;
    }
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (w != window && isProgramWindow(w)) {
            if (const QMargins m = frameOf(w); !m.isNull())
                return m;
        }
    }
    return QMargins();
}

// Places its window centred on the area. Until the window manager has framed
// the window, the outer size is the client size plus the frame the window
// will most likely get. Once mapped it is placed again only when its outer
// size turns out other than expected (the first window of all has nothing
// to go by, a box may size itself again), in its first seconds: by then Qt
// knows the frame and places it exactly. That is for its first showing only:
// shown again (restored from the task bar, back from the delay dialog) the
// window stays where the user left it.
class Centring : public QObject {
public:
    Centring(QWidget *window, std::function<QRect()> area)
        : QObject(window), window_(window), area_(std::move(area))
    {
        window->installEventFilter(this);
        poll_.setInterval(40);
        connect(&poll_, &QTimer::timeout, this, [this] { follow(); });
        place();
        if (window->isVisible()) {
            shownBefore_ = true;
            watchFraming();
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (shownBefore_)
                break;
            shownBefore_ = true;
            // Boxes size themselves as they show, before they are mapped.
            showing_ = true;
            place();
            QTimer::singleShot(0, this, [this] { showing_ = false; });
            watchFraming();
            break;
        case QEvent::Hide: poll_.stop(); break;
        case QEvent::Resize:
            if (showing_)
                place();
            else
                follow();
            break;
        case QEvent::Move: follow(); break;
        default: break;
        }
        return false;
    }

private:
    void watchFraming()
    {
        shown_.start();
        poll_.start();
    }

    void follow()
    {
        if (showing_ || !shown_.isValid())
            return;
        // A window manager short of the processor can take seconds to frame
        // a box; one framed that late is still centred once it is.
        if (!window_->isVisible() || shown_.elapsed() > 10000) {
            poll_.stop();
            shown_.invalidate();
            return;
        }
        // A box that sizes itself once more is centred again (moves alone,
        // the user's included, change nothing here).
        const bool framed = !frameOf(window_).isNull();
        if (framed)
            poll_.stop();
        if (window_->size() != placedSize_ || (framed && window_->frameGeometry().size() != placedFor_))
            place();
    }

    // Asks for the client area's position, not the frame's: how a window
    // manager reads a position for a window it has not framed yet depends on
    // the window's gravity, which Qt picks from how the window was first
    // placed, and the client's position means the same to all of them.
    void place()
    {
        const QRect area = area_();
        if (!area.isValid())
            return;
        const QMargins frame = likelyFrame(window_);
        const QSize outer = window_->size().grownBy(frame);
        const double left = area.left() + (area.width() - outer.width()) / 2.0;
        const double top = area.top() + (area.height() - outer.height()) / 2.0;
        placedFor_ = outer;
        placedSize_ = window_->size();
        const QPoint client(static_cast<int>(left) + frame.left(), static_cast<int>(top) + frame.top());
        window_->setGeometry(QRect(client, window_->size()));
    }

    QWidget *window_;
    std::function<QRect()> area_;
    QSize placedFor_;  // the outer size it was centred for
    QSize placedSize_; // and the client size
    QElapsedTimer shown_;
    QTimer poll_;
    bool showing_ = false;
    bool shownBefore_ = false;
};

} // namespace

void trackShownWindows()
{
    if (g_order || !qApp)
        return;
    g_order = new ShownOrder;
    g_order->setParent(qApp);
    qApp->installEventFilter(g_order);
}

QWidget *showingWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget(); isProgramWindow(modal))
        return modal;
    if (QWidget *active = QApplication::activeWindow(); isProgramWindow(active))
        return active;
    if (g_order) {
        for (qsizetype i = g_order->windows.size() - 1; i >= 0; --i) {
            QWidget *w = g_order->windows.at(i);
            if (isProgramWindow(w))
                return w;
        }
    }
    return nullptr;
}

void centreOn(QWidget *window, std::function<QRect()> area)
{
    if (!window)
        return;
    // One placement rule per window: a second call replaces the first.
    for (QObject *child : window->children()) {
        if (auto *old = dynamic_cast<Centring *>(child)) {
            window->removeEventFilter(old);
            old->deleteLater();
        }
    }
    new Centring(window, std::move(area));
}

class CentreNextDialog::Watch : public QObject {
public:
    explicit Watch(QWidget *owner) : owner_(owner) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && owner_ && !done_) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && dialog->parentWidget() == owner_) {
                done_ = true;
                QPointer<QWidget> owner = owner_;
                centreOn(dialog, [owner] { return owner ? owner->frameGeometry() : QRect(); });
            }
        }
        return false;
    }

private:
    QPointer<QWidget> owner_;
    bool done_ = false;
};

CentreNextDialog::CentreNextDialog(QWidget *owner)
{
    if (owner && qApp)
        watch_ = new Watch(owner);
}

CentreNextDialog::~CentreNextDialog()
{
    delete watch_;
}

} // namespace platform
