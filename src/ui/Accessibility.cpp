/*
 * Gives windows a screen-reader role: setWindowRole stores it as a widget property, and a factory
 * installed on the first call builds each such widget's interface with that role.
 */
#include "ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace ui {

namespace {

constexpr char kRoleProperty[] = "chorusdeckWindowRole";

QAccessibleInterface *windowWithRole(const QString & /*className*/, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    // Without the property, Qt's own interface applies.
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void setWindowRole(QWidget *window, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(windowWithRole);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty(kRoleProperty, int(role));
}

} // namespace ui
