/*
 * Defines each stored setting once, as a function-local static SettingValue built on first use
 * from its key, its default text, a parser of the stored text and a formatter back to text. The
 * parsers build on the Conversions functions and throw platform::Failure for text that is out of
 * form or out of range. Recent lists are stored one percent-encoded path per line.
 */
#include "settings/Preferences.h"

#include "platform/FileNames.h"
#include "settings/Conversions.h"

#include <QCoreApplication>

namespace settings::prefs {

namespace {

// toInt16 rounds first, so "1.6" gives 2 and is taken, while "3" fails.
int toLoopOption(const QString &text)
{
    const int value = toInt16(text);
    if (value < 0 || value > 2)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Invalid property value"));
    return value;
}

// Negative delays pass here; the list file reader refuses them itself.
int toSeconds(const QString &text) { return toInt16(text); }

// Any nonzero number hides: "0.5" gives true and "0.0" gives false.
bool toHidden(const QString &text) { return toDouble(text) != 0; }

QString numberText(const int &value) { return QString::number(value); }

QString flagText(const bool &on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

QString asIs(const QString &text) { return text; }

// The bounds are inclusive: for volume, "1" is taken and "1.01" is refused.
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

// Each non-empty line is percent-decoded back to a name, and at most kRecentLists are kept, so an
// overlong store is cut down on reading.
QStringList toPaths(const QString &text)
{
    QStringList paths;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString path = platform::decodeFileName(QByteArray::fromPercentEncoding(line.toLatin1()));
        if (!path.isEmpty() && paths.size() < kRecentLists)
            paths << path;
    }
    return paths;
}

QString pathsText(const QStringList &paths)
{
    QStringList lines;
    for (const QString &path : paths)
        lines << QString::fromLatin1(platform::encodeFileName(path).toPercentEncoding("/\\:"));
    return lines.join(QLatin1Char('\n'));
}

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

const SettingValue<QStringList> &recentLists()
{
    static const SettingValue<QStringList> value(key::RecentLists, QString(), toPaths, pathsText, QStringList());
    return value;
}

namespace {

OutputChoice toOutputChoice(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The first line is the id and the second the description; a blank description falls back to
    // the id.
    OutputChoice choice{lines.value(0).trimmed(), lines.value(1).trimmed()};
    if (choice.description.isEmpty())
        choice.description = choice.id;
    return choice;
}

QString outputChoiceText(const OutputChoice &choice)
{
    // An empty id stores empty text, which matches the default.
    return choice.id.isEmpty() ? QString() : choice.id + QLatin1Char('\n') + choice.description;
}

} // namespace

const SettingValue<OutputChoice> &outputDevice()
{
    static const SettingValue<OutputChoice> value(key::OutputDevice, QString(), toOutputChoice, outputChoiceText,
                                                  OutputChoice{});
    return value;
}

// Exact, case-sensitive matches are dropped before the path goes first, then the oldest are cut:
// with a limit of 3, ["b","c","d"] and "a" give ["a","b","c"].
QStringList withRecentList(QStringList lists, const QString &path)
{
    lists.removeAll(path);
    lists.prepend(path);
    while (lists.size() > kRecentLists)
        lists.removeLast();
    return lists;
}

} // namespace settings::prefs
