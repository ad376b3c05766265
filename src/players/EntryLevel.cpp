/*
 * Turns an entry's level in dB into the gain an instance plays at and into the text shown for it,
 * and writes seconds as a clock. gainFor goes through clampLevel, so every gain comes from a level
 * within −60 to +12 dB, rounded to a tenth.
 */
#include "players/EntryLevel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace players {

double clampLevel(double db)
{
    // A NaN or infinite level counts as the design level, 0 dB.
    if (!std::isfinite(db))
        return 0.0;
    return std::round(std::clamp(db, kMinLevelDb, kMaxLevelDb) * 10.0) / 10.0;
}

float gainFor(double levelDb, bool heard)
{
    if (!heard)
        return 0.0f;
    // For example, −6 dB gives 0.5 × 10^−0.3 ≈ 0.251, and +12 dB gives about 1.99.
    return kDesignGain * float(std::pow(10.0, clampLevel(levelDb) / 20.0));
}

QString describeLevel(double levelDb, bool muted)
{
    QString level;
    if (levelDb != 0.0) {
        // A true minus sign, as the desktop's mixers write levels.
        const QString number = QString::number(std::fabs(levelDb), 'f', std::fmod(levelDb, 1.0) == 0.0 ? 0 : 1);
        level = QCoreApplication::translate("players::EntryLevel", "%1%2 dB")
                    .arg(levelDb < 0 ? QString(QChar(0x2212)) : QStringLiteral("+"), number);
    }
    if (!muted)
        return level;
    const QString mutedText = QCoreApplication::translate("players::EntryLevel", "muted");
    return level.isEmpty() ? mutedText : mutedText + QStringLiteral(", ") + level;
}

QString clockText(double seconds)
{
    // Negative seconds show as 0:00, and fractions are dropped, so 59.9 shows 0:59.
    const long total = long(std::floor(std::max(0.0, seconds)));
    const long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    // 3725 s is 1 h 2 m 5 s, "1:02:05". Below an hour the minutes are not padded.
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace players
