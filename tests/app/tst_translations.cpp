// The program in another language: which translations the user's locale
// picks, the German texts on the windows (each still fitting its fixed
// place), Qt's own texts from Qt's translations, and English untouched.

#include "app/MainWindow.h"
#include "app/Translations.h"
#include "playback/DelayDialog.h"
#include "playback/StartStop.h"
#include "playlist/PlaylistCommands.h"
#include "support/MainWindowRig.h"
#include "ui/ErrorReport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

// The tests install translators on qApp, and cleanup removes them, so each test starts from
// untranslated texts.
class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void languagesFollowThePreferenceOrderAndStopAtEnglish();
    void englishLocale_leavesEveryTextAsWritten();
    void germanLocale_translatesTheWindows_andEveryCaptionStillFits();
    void germanLocale_translatesQtsOwnTexts();
    void cleanup();

private:
    static QStringList captionsOf(QWidget &window);
};

// Only translators parented to the application are found here; each is removed from the lookup and
// then deleted.
void TranslationsTest::cleanup()
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

// Gathers every descendant button's text, check boxes included, and every group box's title.
QStringList TranslationsTest::captionsOf(QWidget &window)
{
    QStringList texts;
    for (QAbstractButton *b : window.findChildren<QAbstractButton *>())
        texts << b->text();
    for (QGroupBox *g : window.findChildren<QGroupBox *>())
        texts << g->title();
    return texts;
}

// A German locale must list a region-specific name first and also contain plain "de". English and
// the C locale give an empty list, since they need no translation.
void TranslationsTest::languagesFollowThePreferenceOrderAndStopAtEnglish()
{
    const QStringList german = app::translationLanguages(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY2(german.value(0).startsWith(QStringLiteral("de_")), qPrintable(german.join(' ')));
    QVERIFY(german.contains(QStringLiteral("de")));
    QCOMPARE(app::translationLanguages(QLocale(QLocale::English, QLocale::UnitedStates)), QStringList());
    QCOMPARE(app::translationLanguages(QLocale::c()), QStringList());
}

void TranslationsTest::englishLocale_leavesEveryTextAsWritten()
{
    app::loadTranslations(*qApp, QLocale(QLocale::English, QLocale::UnitedKingdom));
    // For English no translator is installed at all, so the texts shown are the ones written in
    // the code.
    QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());
    MainWindowRig rig;
    QCOMPARE(rig.form->button(app::Command::StartOrStop)->text(), QStringLiteral("Start Playing"));
    QCOMPARE(playback::stopCaption(), QStringLiteral("Stop"));
    // The filter keeps its "|"-separated form.
    QCOMPARE(playlist::addFilesFilter(), QStringLiteral("MP3 Files (*.mp3)|*.mp3|"));
}

void TranslationsTest::germanLocale_translatesTheWindows_andEveryCaptionStillFits()
{
    app::loadTranslations(*qApp, QLocale(QLocale::German, QLocale::Germany));
    MainWindowRig rig;
    app::MainWindow &form = *rig.form;
    const QStringList english = {"Add MP3 File(s)", "Add All MP3 Files(s) In Folder", "Start Playing", "Clear List",
                                 "Load Sample/Example Files", "Add Delay Between Each Play", "Help", "Loop Option",
                                 "Loop (Play files continuously)"};
    // Equal counts mean the window shows exactly these nine captions, and the loop then checks
    // that none of them is still in English.
    const QStringList shown = captionsOf(form);
    QCOMPARE(shown.size(), english.size());
    for (const QString &e : english)
        QVERIFY2(!shown.contains(e), qPrintable(QStringLiteral("still English: ") + e));
    QCOMPARE(form.button(app::Command::StartOrStop)->text(), QStringLiteral("Wiedergabe starten"));
    QVERIFY(form.playlistView()->toolTip().startsWith(QStringLiteral("Dateien hierher ziehen")));
    QCOMPARE(playback::stopCaption(), QStringLiteral("Stopp"));
    QCOMPARE(ui::errorTitle(), QStringLiteral("Anwendungsfehler"));

    // The layout is fixed: a longer word must still fit its button.
    rig.settings.wipe();
    // The delay dialog is opened so that its buttons can be measured along with the main window's.
    QTest::mouseClick(form.button(app::Command::DelayDialog), Qt::LeftButton);
    playback::DelayDialog *dialog = form.startStop().delayDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pause zwischen den Starts"));
    for (QWidget *window : {static_cast<QWidget *>(&form), static_cast<QWidget *>(dialog)}) {
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
            // Width needed is the text's advance plus an allowance of 24 px for a check box or 8
            // px for other buttons. For example, text 100 px wide needs 124 px in a check box and
            // 108 px in a push button.
            const int needed = QFontMetrics(b->font()).horizontalAdvance(b->text()) + (b->inherits("QCheckBox") ? 24 : 8);
            QVERIFY2(needed <= b->width(), qPrintable(QStringLiteral("%1 needs %2 px of %3").arg(b->text()).arg(needed).arg(b->width())));
        }
    }
    dialog->close();
}

void TranslationsTest::germanLocale_translatesQtsOwnTexts()
{
    // Qt's own texts come from qtbase_de.qm, so without that file the comparisons below could not
    // pass.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's German translations are not installed (qt6-translations-l10n)");
    app::loadTranslations(*qApp, QLocale(QLocale::German, QLocale::Germany));
    // The buttons of message boxes and file dialogs.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // Key names in the buttons' tooltips.
    MainWindowRig rig;
    // "Strg" is the German key name for Ctrl, so this checks that the shortcut's name in the
    // tooltip is translated too.
    QCOMPARE(rig.form->button(app::Command::AddFiles)->toolTip(), QStringLiteral("MP3-Datei(en) hinzufügen (Strg+O)"));
}

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
