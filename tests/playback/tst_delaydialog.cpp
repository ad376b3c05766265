// The delay dialog: layout, opening and closing with the main window, the
// number test of "OK", and its pointer rules.

#include "Rig.h"

#include "platform/Dialogs.h"
#include "playback/DelayDialog.h"
#include "ui/Colors.h"
#include "ui/Twips.h"
#include "ui/Window.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

using ui::twipsRect;

namespace {

QString storedDelay() { return settings::read(settings::key::Text1, QStringLiteral("<none>")); }

// Runs pending deferred deletions now, so a dialog scheduled for deletion is really gone and any
// QPointer to it turns null.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

class DelayDialogTest : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void openingHidesMainWindowAndShowsStoredText();
    void handPointerLoadedFromProgramFolder();
    void okNumberTest_data();
    void okNumberTest();
    void cancelAndCloseBoxSaveNothingAndBringMainWindowBack();
    void pointerRules();
};

// Sizes and positions are given in twips and converted with the same ui helpers as the dialog, so
// the expected pixels follow the same rounding.
void DelayDialogTest::layout()
{
    Rig rig;
    rig.startStop().openDelayDialog();
    playback::DelayDialog *d = rig.startStop().delayDialog();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Add Delay Between Each Play"));
    QCOMPARE(d->size(), QSize(ui::twipsToPixels(8040), ui::twipsToPixels(1605)));
    // Equal minimum and maximum sizes keep the dialog from being resized.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(d->delayEdit()->parentWidget(), d->delayGroup());
    // The edit sits 360 by 450 twips from the dialog's top-left corner, measured through its frame
    // parent.
    QCOMPARE(d->delayEdit()->mapTo(d, QPoint(0, 0)), twipsRect(360, 450, 1, 1).topLeft());
    // Neither button answers Enter on its own.
    QVERIFY(!d->okButton()->isDefault() && !d->okButton()->autoDefault());
    QVERIFY(!d->cancelButton()->isDefault() && !d->cancelButton()->autoDefault());
    // Tab order: Text1, OK, Cancel; Text1 has the focus at opening.
    QCOMPARE(d->delayEdit()->nextInFocusChain(), d->okButton());
    QCOMPARE(d->okButton()->nextInFocusChain(), d->cancelButton());
    // Focus can only be checked once the window is exposed and active; QTRY_COMPARE allows time
    // for the focus change to arrive.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), d->delayEdit());
    // Button face for the window and the frame, whatever the skin.
    QCOMPARE(ui::backColor(d), ui::kButtonFace);
    QCOMPARE(ui::backColor(d->delayGroup()), ui::kButtonFace);
}

// Opening hides the main window; OK stores the text unchanged, shows the main window again and
// schedules the dialog for deletion, after which the command no longer returns it.
void DelayDialogTest::openingHidesMainWindowAndShowsStoredText()
{
    Rig rig;
    rig.form->show();
    rig.startStop().openDelayDialog();
    QPointer<playback::DelayDialog> first = rig.startStop().delayDialog();
    QVERIFY(first && first->isVisible());
    QVERIFY(rig.form->isHidden());
    QCOMPARE(first->delayEdit()->text(), QStringLiteral("0")); // nothing stored yet
    QVERIFY(rig.dialogs().messages.empty());

    // Every opening is a new dialog, loaded from the store as typed.
    first->delayEdit()->setText(" 5 ");
    first->accept();
    QCOMPARE(storedDelay(), QStringLiteral(" 5 "));
    QVERIFY(rig.form->isVisible());
    QVERIFY(first && !first->isVisible());
    flushDeletes();
    // The dialog only disappears once deferred deletions have run, so the pointer is checked after
    // the flush.
    QVERIFY(!first);
    QVERIFY(!rig.startStop().delayDialog());

    rig.startStop().openDelayDialog();
    QCOMPARE(rig.startStop().delayDialog()->delayEdit()->text(), QStringLiteral(" 5 "));
}

// The hand pointer comes from HAND-M.CUR in the program folder; without that file the dialog has
// no mouse icon, and once the file is copied the next opening has one.
void DelayDialogTest::handPointerLoadedFromProgramFolder()
{
    Rig rig;
    rig.startStop().openDelayDialog();
    QVERIFY(!rig.startStop().delayDialog()->hasMouseIcon());
    rig.startStop().delayDialog()->close();
    flushDeletes();

    // CHORUS_HAND_CURSOR names a cursor file made available to the test build.
    QVERIFY(QFile::copy(QStringLiteral(CHORUS_HAND_CURSOR), rig.programFolder.filePath("HAND-M.CUR")));
    rig.startStop().openDelayDialog();
    QVERIFY(rig.startStop().delayDialog()->hasMouseIcon());
}

void DelayDialogTest::okNumberTest_data()
{
    // The decimal cases use the system locale's separator, so the expected outcomes hold under any
    // locale.
    const QString point = QLocale::system().decimalPoint();
    const bool commaLocale = point == QStringLiteral(",");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("whole") << "7" << true;
    QTest::newRow("blanks around") << "  5  " << true;
    QTest::newRow("minus") << "-3" << true;
    QTest::newRow("plus") << "+2" << true;
    // Only the form of the text is tested at OK, so a number far too large for a delay still
    // passes here.
    QTest::newRow("big, range checked later") << "40000" << true;
    QTest::newRow("locale decimal") << QStringLiteral("2") + point + QStringLiteral("5") << true;
    QTest::newRow("locale decimal with blanks") << QStringLiteral(" -0") + point + QStringLiteral("75 ") << true;
    // A literal point or comma counts only where it is the locale's separator, so only the
    // matching case is added.
    if (commaLocale)
        QTest::newRow("comma where it is the separator") << "2,5" << true;
    else
        QTest::newRow("point where it is the separator") << "2.5" << true;
    // Every text from here on must be refused with a message, leaving the store as it was.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "   " << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("number then letters") << "5s" << false;
    QTest::newRow("two numbers") << "5 5" << false;
    QTest::newRow("sign only") << "-" << false;
    QTest::newRow("two separators") << QStringLiteral("1") + point + QStringLiteral("2") + point + QStringLiteral("3")
                                    << false;
}

// Starts from a stored "1" with the main window shown; a number is stored as typed and closes the
// dialog, while anything else brings one message and leaves the dialog, its text, the store and
// the hidden main window unchanged.
void DelayDialogTest::okNumberTest()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    Rig rig;
    rig.setDelay("1");
    rig.form->show();
    rig.startStop().openDelayDialog();
    QPointer<playback::DelayDialog> d = rig.startStop().delayDialog();
    d->delayEdit()->setText(text);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    if (number) {
        QVERIFY(rig.dialogs().messages.empty());
        QCOMPARE(storedDelay(), text); // stored exactly as typed
        // By this point the dialog may already be deleted or only hidden, and either one passes.
        QVERIFY(d.isNull() || !d->isVisible());
        QVERIFY(rig.form->isVisible());
    } else {
        QCOMPARE(rig.dialogs().messages.size(), size_t(1));
        const auto &box = rig.dialogs().messages.front();
        QCOMPARE(box.text, QStringLiteral("Must be a number."));
        // A default-constructed MessageStyle is the plain style expected for this message.
        QVERIFY(box.style == platform::MessageStyle{});
        QCOMPARE(box.title, QStringLiteral("Chorusdeck"));
        QCOMPARE(storedDelay(), QStringLiteral("1"));
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->delayEdit()->text(), text);
        QVERIFY(rig.form->isHidden());
    }
}

// Cancel and the close box both drop the edited "9", keep the stored "4", bring back the main
// window and delete the dialog; the loop tries both ways on one rig.
void DelayDialogTest::cancelAndCloseBoxSaveNothingAndBringMainWindowBack()
{
    Rig rig;
    rig.setDelay("4");
    rig.form->show();
    for (const bool closeBox : {false, true}) {
        rig.startStop().openDelayDialog();
        QPointer<playback::DelayDialog> d = rig.startStop().delayDialog();
        QVERIFY(rig.form->isHidden());
        QCOMPARE(d->delayEdit()->text(), QStringLiteral("4"));
        d->delayEdit()->setText("9");
        if (closeBox)
            d->close();
        else
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        // The main window is back before any deferred deletion runs.
        QVERIFY(rig.form->isVisible());
        QCOMPARE(storedDelay(), QStringLiteral("4"));
        flushDeletes();
        QVERIFY(!d);
    }
    QVERIFY(rig.dialogs().messages.empty());
}

// Over either button the pointer is the custom one and over the edit or the frame it is the
// default; moving over the dialog itself keeps the last pointer, and a set hourglass beats every
// control.
void DelayDialogTest::pointerRules()
{
    Rig rig;
    rig.startStop().openDelayDialog();
    playback::DelayDialog *d = rig.startStop().delayDialog();
    d->pointerMovedOver(d->okButton());
    QCOMPARE(d->mousePointer(), ui::Pointer::Custom);
    d->pointerMovedOver(d->delayEdit());
    QCOMPARE(d->mousePointer(), ui::Pointer::Default);
    d->pointerMovedOver(d->cancelButton());
    QCOMPARE(d->mousePointer(), ui::Pointer::Custom);
    d->pointerMovedOver(d->delayGroup());
    QCOMPARE(d->mousePointer(), ui::Pointer::Default);
    d->pointerMovedOver(d->okButton());
    d->pointerMovedOver(d); // its own surface changes nothing
    QCOMPARE(d->mousePointer(), ui::Pointer::Custom);
    // The hourglass stays over every control of the dialog.
    d->setMousePointer(ui::Pointer::Hourglass);
    for (QWidget *w : {static_cast<QWidget *>(d->okButton()), static_cast<QWidget *>(d->cancelButton()),
                       static_cast<QWidget *>(d->delayEdit()), static_cast<QWidget *>(d->delayGroup())}) {
        d->pointerMovedOver(w);
        QCOMPARE(d->mousePointer(), ui::Pointer::Hourglass);
    }
}

QTEST_MAIN(DelayDialogTest)
#include "tst_delaydialog.moc"
