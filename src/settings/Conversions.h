#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace settings {

// Reads a text as a number the way the user writes numbers: blanks around it,
// a sign, and the user's decimal separator (the point is always accepted too).
// Gives nothing for an empty text, letters, or an infinite or undefined value.
std::optional<double> parseNumber(const QString &text);
std::optional<double> parseNumber(const QString &text, const QLocale &locale);

bool isNumeric(const QString &text);

// To a 16-bit whole number: halves go to the even neighbour (2.5 gives 2,
// 3.5 gives 4). Throws platform::Failure "Type mismatch" for a text that is
// not a number and "Overflow" outside -32768..32767.
qint16 toInt16(const QString &text);

// To a floating-point number; throws platform::Failure "Type mismatch".
double toDouble(const QString &text);

} // namespace settings
