#include "settings/SettingsStore.h"

#include <QSettings>

namespace settings {

QString GetSetting(const QString &application, const QString &section, const QString &key,
                   const QString &defaultText)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, application);
    const QVariant v = store.value(section + QLatin1Char('/') + key);
    if (!v.isValid())
        return defaultText;
    return v.toString();
}

void SaveSetting(const QString &application, const QString &section, const QString &key,
                 const QString &text)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, application);
    store.setValue(section + QLatin1Char('/') + key, text);
    store.sync();
}

QString read(const QString &key, const QString &defaultText)
{
    return GetSetting(QString::fromLatin1(kApplication), QString::fromLatin1(kSection), key, defaultText);
}

void write(const QString &key, const QString &text)
{
    SaveSetting(QString::fromLatin1(kApplication), QString::fromLatin1(kSection), key, text);
}

} // namespace settings
