#include "settings/Preferences.h"

#include "settings/Conversions.h"

#include <QCoreApplication>

namespace settings::prefs {

namespace {

int toLoopOption(const QString &text)
{
    const int value = toInt16(text);
    if (value < 0 || value > 2)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Invalid property value"));
    return value;
}

int toSeconds(const QString &text) { return toInt16(text); }

bool toHidden(const QString &text) { return toDouble(text) != 0; }

QString numberText(const int &value) { return QString::number(value); }

QString flagText(const bool &on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

QString asIs(const QString &text) { return text; }

double within(const QString &text, double low, double high)
{
    const double value = toDouble(text);
    if (!(value >= low && value <= high))
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Invalid property value"));
    return value;
}

double toVolume(const QString &text) { return within(text, 0.0, 1.0); }

double toFade(const QString &text) { return within(text, 0.0, kMaxFadeSeconds); }

// Stored with the point, whatever the user's language: a store moved to
// another locale must read the same.
QString decimalText(const double &value) { return QString::number(value, 'g', 6); }

QString textOf(const QString &text) { return text; }

} // namespace

const SettingValue<int> &loopOption()
{
    static const SettingValue<int> value(key::Check1, QStringLiteral("0"), toLoopOption, numberText, 0);
    return value;
}

const SettingValue<int> &delay()
{
    static const SettingValue<int> value(key::Text1, QStringLiteral("0"), toSeconds, numberText);
    return value;
}

const SettingValue<bool> &hideStartScreen()
{
    static const SettingValue<bool> value(key::ShowAgain, QStringLiteral("0"), toHidden, flagText, false);
    return value;
}

const SettingValue<QString> &lastFolder()
{
    static const SettingValue<QString> value(key::LastFolder, QString(), asIs, textOf);
    return value;
}

const SettingValue<double> &volume()
{
    static const SettingValue<double> value(key::Volume, QStringLiteral("1"), toVolume, decimalText, 1.0);
    return value;
}

const SettingValue<double> &fadeIn()
{
    static const SettingValue<double> value(key::FadeIn, QStringLiteral("0"), toFade, decimalText, 0.0);
    return value;
}

const SettingValue<double> &fadeOut()
{
    static const SettingValue<double> value(key::FadeOut, QStringLiteral("0"), toFade, decimalText, 0.0);
    return value;
}

} // namespace settings::prefs
