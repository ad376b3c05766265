#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

namespace {

// Loads the first of the languages that has a file `name`_<language>.qm in
// `folder`, and installs it.
bool install(QCoreApplication &application, const QStringList &languages, const QString &name,
             const QString &folder)
{
    for (const QString &language : languages) {
        auto *translator = new QTranslator(&application);
        if (translator->load(name + QLatin1Char('_') + language, folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

} // namespace

QStringList translationLanguages(const QLocale &locale)
{
    QStringList languages;
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("C") || language.startsWith(QLatin1String("en")))
            break;
        if (!languages.contains(language))
            languages << language;
        // "de_DE" is served by "de" as well.
        const QString base = language.section(QLatin1Char('_'), 0, 0);
        if (base != language && !languages.contains(base))
            languages << base;
    }
    return languages;
}

void loadTranslations(QCoreApplication &application, const QLocale &locale)
{
    const QStringList languages = translationLanguages(locale);
    if (languages.isEmpty())
        return;
    install(application, languages, QStringLiteral("chorusdeck"), QStringLiteral(":/i18n"));
    // Qt's own texts: where Qt is installed (Linux), or beside the program
    // where a deployment puts them (Windows).
    if (!install(application, languages, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        install(application, languages, QStringLiteral("qtbase"),
                QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
}

} // namespace app
