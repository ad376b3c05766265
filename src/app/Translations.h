#pragma once

#include <QLocale>

class QCoreApplication;

namespace app {

// Makes the program speak the user's language where it can: its own texts
// from the translations built into it, and Qt's own (the buttons and labels
// of file dialogs and message boxes) from Qt's installed translations. The
// languages are taken in the user's order of preference; English, the
// language the texts are written in, ends the search.
void loadTranslations(QCoreApplication &application, const QLocale &locale = QLocale::system());

// The languages, best first, whose translations loadTranslations would look
// for, as file-name suffixes ("de_DE", "de"); empty when English comes first.
QStringList translationLanguages(const QLocale &locale);

} // namespace app
