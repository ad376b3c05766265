#include "playlist/EntryStateView.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QStyledItemDelegate>

#include <algorithm>

namespace playlist {

namespace {

class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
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
    for (int row = firstRow; row <= lastRow; ++row) {
        if (QAccessibleInterface *cell = table->cellAt(row, 0)) {
            QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
}

} // namespace

void showEntryStates(QAbstractItemView &view)
{
    view.setIconSize(QSize(kStateIconSide, kStateIconSide));
    view.setItemDelegate(new EntryDelegate(&view));
    if (QAbstractItemModel *model = view.model()) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, &view,
                         [&view](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             if (roles.contains(Qt::AccessibleDescriptionRole))
                                 announce(view, topLeft.row(), bottomRight.row());
                         });
    }
}

} // namespace playlist
