#include "settings/Conversions.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QLocale>
#include <cfenv>
#include <cmath>

namespace settings {

std::optional<double> parseNumber(const QString &text) { return parseNumber(text, QLocale::system()); }

std::optional<double> parseNumber(const QString &text, const QLocale &userLocale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Plain digits, an optional sign and one decimal separator; the user's
    // locale decides the separator, and the point is always understood.
    // Group separators are refused: "1.000" must not become a thousand seconds.
    QLocale locale = userLocale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    double value = locale.toDouble(t, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        value = c.toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isNumeric(const QString &text) { return parseNumber(text).has_value(); }

qint16 toInt16(const QString &text)
{
    const auto value = parseNumber(text);
    if (!value)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Type mismatch"));
    // nearbyint rounds in the current mode, which is to-nearest-even by default.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(*value);
    std::fesetround(saved);
    if (rounded < -32768.0 || rounded > 32767.0)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Overflow"));
    return static_cast<qint16>(rounded);
}

double toDouble(const QString &text)
{
    const auto value = parseNumber(text);
    if (!value)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Type mismatch"));
    return *value;
}

} // namespace settings
