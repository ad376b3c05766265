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

// The text colour that goes with a surface colour: the palette's own pair
// for a system colour (button text on the button face), else the palette's
// window text if it reads on that surface, else black or white.
QColor textColorFor(std::uint32_t surface);

// Contrast ratio of two colours as readability guidelines measure it,
// 1 (none) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// Sets the widget's background colour and makes it paint it, with the text
// colour that goes with it, so that captions stay readable whatever the
// system's palette (a white surface keeps dark text under a dark palette).
void setBackColor(QWidget *widget, std::uint32_t value);
std::uint32_t backColor(const QWidget *widget);

} // namespace ui
