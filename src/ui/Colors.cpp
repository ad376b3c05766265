#include "ui/Colors.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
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

namespace {

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

constexpr double kReadable = 4.5;

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textColorFor(std::uint32_t surface)
{
    const QPalette pal = QApplication::palette();
    const QColor back = toQColor(surface);
    QColor text = pal.color(QPalette::WindowText);
    if (surface & 0x80000000u) {
        switch (surface & 0xFF) {
        case 5: text = pal.color(QPalette::Text); break;
        case 15: text = pal.color(QPalette::ButtonText); break;
        default: break;
        }
    }
    if (contrastRatio(text, back) >= kReadable)
        return text;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(black, back) >= contrastRatio(white, back) ? black : white;
}

void setBackColor(QWidget *widget, std::uint32_t value)
{
    QPalette pal = widget->palette();
    // Buttons and check boxes fill with their own background role, not Window.
    pal.setColor(QPalette::Window, toQColor(value));
    pal.setColor(widget->backgroundRole(), toQColor(value));
    // Labels, frame titles and check box captions draw with the window text;
    // a control on its own surface draws with its foreground role.
    const QColor text = textColorFor(value);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(widget->foregroundRole(), text);
    // A check box draws its box with the base colour and the tick with the
    // text colour: a dark palette's base on a light surface reads as a box
    // already ticked.
    if (widget->inherits("QCheckBox")) {
        pal.setColor(QPalette::Base, toQColor(value));
        pal.setColor(QPalette::Text, text);
    }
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
