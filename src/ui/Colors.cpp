#include "ui/Colors.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace ui {

QColor toQColor(std::uint32_t value)
{
    if (value & 0x80000000u) {
        const QPalette pal = QApplication::palette();
        switch (value & 0xFF) {
        case 5: return pal.color(QPalette::Base);          // window background
        case 8: return pal.color(QPalette::WindowText);    // window text
        case 15: return pal.color(QPalette::Button);       // button face
        case 18: return pal.color(QPalette::ButtonText);
        default: return pal.color(QPalette::Window);
        }
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void setBackColor(QWidget *widget, std::uint32_t value)
{
    QPalette pal = widget->palette();
    // Buttons and check boxes fill with their own background role, not Window.
    pal.setColor(QPalette::Window, toQColor(value));
    pal.setColor(widget->backgroundRole(), toQColor(value));
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
    widget->setProperty("backColor", QVariant::fromValue<quint32>(value));
}

std::uint32_t backColor(const QWidget *widget)
{
    const QVariant v = widget->property("backColor");
    return v.isValid() ? v.value<quint32>() : kWhite;
}

} // namespace ui
