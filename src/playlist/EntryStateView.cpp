/*
 * Sets up a playlist view to show entry states with three pieces. A delegate sizes rows to the
 * height of their text, so the state icon never makes them taller. An event filter refreshes a
 * shown row's tooltip from the model every 500 ms. A dataChanged connection turns changes of the
 * accessible description role into DescriptionChanged events for screen readers. showEntryStates
 * installs all three in one call, and the dataChanged hook only uses the model the view has at
 * that moment.
 */
#include "playlist/EntryStateView.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace playlist {

namespace {

class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Takes the width from the item laid out with its icon and the height from the same item laid
    // out with the decoration stripped. The 12-pixel state icon then sits inside the text height,
    // and rows keep one height whether states show or not.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        // Falls back to the application style when the option carries no widget.
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QSize full = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
        // The height the row has without an icon: the icon fits inside it.
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        opt.icon = QIcon();
        opt.decorationSize = QSize();
        const QSize plain = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
        return {full.width(), plain.height()};
    }
};

// Sends one DescriptionChanged event for column 0 of each row from firstRow to lastRow. It does
// nothing while no accessibility client is active or the view exposes no table interface.
void announce(QAbstractItemView &view, int firstRow, int lastRow)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    if (!table)
        return;
    // Rows the view has not laid out yet are not known to screen readers
    // either; they read the description when the rows appear.
    lastRow = std::min(lastRow, table->rowCount() - 1);
    // With a row count of 0 the clamp gives lastRow -1, and the loop does not run.
    for (int row = firstRow; row <= lastRow; ++row) {
        if (QAccessibleInterface *cell = table->cellAt(row, 0)) {
            QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// A row's tooltip tells where its file is: while it shows, it is read
// again twice a second, and not at all while it does not.
class LiveToolTip : public QObject {
public:
    // Parented to the view, so it lives and dies with it; the filter sits on the viewport because
    // tooltip events for the rows arrive there.
    explicit LiveToolTip(QAbstractItemView &view) : QObject(&view), view_(view)
    {
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, &LiveToolTip::update);
        view.viewport()->installEventFilter(this);
    }

    // Takes over a ToolTip event only on a row that has tooltip text: it remembers the row and the
    // pointer position, shows the text and starts the refresh. Anywhere else it stops any refresh
    // and lets the view show its own tooltip.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = view_.indexAt(help->pos());
        if (!index.isValid() || index.data(Qt::ToolTipRole).toString().isEmpty()) {
            timer_.stop();
            return false; // the list's own tooltip
        }
        // A persistent index follows its row through inserts and removals and turns invalid if the
        // row is removed.
        shown_ = index;
        at_ = help->globalPos();
        show();
        timer_.start();
        return true;
    }

private:
    void show()
    {
        // Passing the row's visual rect ties the tooltip to that row's area, so it goes once the
        // pointer leaves the row.
        QToolTip::showText(at_, shown_.data(Qt::ToolTipRole).toString(), view_.viewport(), view_.visualRect(shown_));
    }

    // Runs on each 500 ms tick; once the tooltip is hidden or its row is gone, the timer stops, so
    // nothing is read while no tooltip shows.
    void update()
    {
        if (!QToolTip::isVisible() || !shown_.isValid()) {
            timer_.stop();
            return;
        }
        show();
    }

    QAbstractItemView &view_;
    QTimer timer_;
    QPersistentModelIndex shown_;
    QPoint at_;
};

} // namespace

void showEntryStates(QAbstractItemView &view)
{
    new LiveToolTip(view);
    view.setIconSize(QSize(kStateIconSide, kStateIconSide));
    // The view is the delegate's parent and owns it.
    view.setItemDelegate(new EntryDelegate(&view));
    if (QAbstractItemModel *model = view.model()) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, &view,
                         [&view](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             // Only changes that include the description role are announced; a
                             // refresh that names only the decoration role is not.
                             if (roles.contains(Qt::AccessibleDescriptionRole))
                                 announce(view, topLeft.row(), bottomRight.row());
                         });
    }
}

} // namespace playlist
