#pragma once

#include <QColor>
#include <cstdint>

class QWidget;

namespace ui {

// Colours in the form windows take them: 0x00BBGGRR, or the high bit set plus
// a system colour index.
constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kButtonFace = 0x8000000F;

QColor toQColor(std::uint32_t value);

// Sets the widget's background colour and makes it paint it.
void setBackColor(QWidget *widget, std::uint32_t value);
std::uint32_t backColor(const QWidget *widget);

} // namespace ui
