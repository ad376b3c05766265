// The delay dialog: layout, opening and closing with the main window, the
// number test of "OK", and its pointer rules.

#include "Rig.h"

#include "platform/Dialogs.h"
#include "playback/Form2.h"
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

// Delivers pending deferred deletions, so a closed dialog is destroyed and QPointers to it become
// null.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

class Form2Test : public QObject {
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

// PushButton4_Click opens a new dialog, which form2() then returns; sizes and the edit's place are
// checked in twips turned into pixels.
void Form2Test::layout()
{
    Rig rig;
    rig.startStop().PushButton4_Click();
    playback::Form2 *d = rig.startStop().form2();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Add Delay Between Each Play"));
    QCOMPARE(d->size(), QSize(ui::twipsToPixels(8040), ui::twipsToPixels(1605)));
    // Equal minimum and maximum sizes keep the dialog at a fixed size.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(d->text1()->parentWidget(), d->frame1());
    // The edit's top-left maps through its frame parent to 360 by 450 twips from the dialog's
    // corner.
    QCOMPARE(d->text1()->mapTo(d, QPoint(0, 0)), twipsRect(360, 450, 1, 1).topLeft());
    // Neither button answers Enter on its own.
    QVERIFY(!d->pushButton1()->isDefault() && !d->pushButton1()->autoDefault());
    QVERIFY(!d->pushButton2()->isDefault() && !d->pushButton2()->autoDefault());
    // Tab order: Text1, OK, Cancel; Text1 has the focus at opening.
    QCOMPARE(d->text1()->nextInFocusChain(), d->pushButton1());
    QCOMPARE(d->pushButton1()->nextInFocusChain(), d->pushButton2());
    // Focus is checked only after the window is exposed and activated, and QTRY_COMPARE waits for
    // the focus change.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), d->text1());
    // Button face for the window and the frame, whatever the skin.
    QCOMPARE(ui::backColor(d), ui::kButtonFace);
    QCOMPARE(ui::backColor(d->frame1()), ui::kButtonFace);
}

// Opening hides the main window and shows the stored text; PushButton1_Click stores the text as
// typed, brings the main window back and leaves the dialog to be deleted.
void Form2Test::openingHidesMainWindowAndShowsStoredText()
{
    Rig rig;
    rig.form->show();
    rig.startStop().PushButton4_Click();
    QPointer<playback::Form2> first = rig.startStop().form2();
    QVERIFY(first && first->isVisible());
    QVERIFY(rig.form->isHidden());
    QCOMPARE(first->text1()->text(), QStringLiteral("0")); // nothing stored yet
    QVERIFY(rig.dialogs().messages.empty());

    // Every opening is a new dialog, loaded from the store as typed.
    first->text1()->setText(" 5 ");
    first->PushButton1_Click();
    QCOMPARE(storedDelay(), QStringLiteral(" 5 "));
    QVERIFY(rig.form->isVisible());
    QVERIFY(first && !first->isVisible());
    // Deletion waits for the deferred-delete events, so the QPointer is checked only after the
    // flush.
    flushDeletes();
    QVERIFY(!first);
    QVERIFY(!rig.startStop().form2());

    rig.startStop().PushButton4_Click();
    QCOMPARE(rig.startStop().form2()->text1()->text(), QStringLiteral(" 5 "));
}

// The dialog has a mouse icon only when HAND-M.CUR exists in the program folder at opening; the
// first dialog must be closed and deleted first so the next opening loads the file.
void Form2Test::handPointerLoadedFromProgramFolder()
{
    Rig rig;
    rig.startStop().PushButton4_Click();
    QVERIFY(!rig.startStop().form2()->hasMouseIcon());
    rig.startStop().form2()->close();
    flushDeletes();

    // CHORUS_HAND_CURSOR names a cursor file made available to the test build.
    QVERIFY(QFile::copy(QStringLiteral(CHORUS_HAND_CURSOR), rig.programFolder.filePath("HAND-M.CUR")));
    rig.startStop().PushButton4_Click();
    QVERIFY(rig.startStop().form2()->hasMouseIcon());
}

void Form2Test::okNumberTest_data()
{
    // Decimal rows are built from the system locale's separator, so the expectations hold on any
    // locale.
    const QString point = QLocale::system().decimalPoint();
    const bool commaLocale = point == QStringLiteral(",");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("whole") << "7" << true;
    QTest::newRow("blanks around") << "  5  " << true;
    QTest::newRow("minus") << "-3" << true;
    QTest::newRow("plus") << "+2" << true;
    // OK checks only that the text is a number; a value too large for a delay still passes here.
    QTest::newRow("big, range checked later") << "40000" << true;
    QTest::newRow("locale decimal") << QStringLiteral("2") + point + QStringLiteral("5") << true;
    QTest::newRow("locale decimal with blanks") << QStringLiteral(" -0") + point + QStringLiteral("75 ") << true;
    // Only the case whose character is the locale's separator is a valid number, so only that row
    // is added.
    if (commaLocale)
        QTest::newRow("comma where it is the separator") << "2,5" << true;
    else
        QTest::newRow("point where it is the separator") << "2.5" << true;
    // Each row from here on must be refused with a message and nothing stored.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "   " << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("number then letters") << "5s" << false;
    QTest::newRow("two numbers") << "5 5" << false;
    QTest::newRow("sign only") << "-" << false;
    QTest::newRow("two separators") << QStringLiteral("1") + point + QStringLiteral("2") + point + QStringLiteral("3")
                                    << false;
}

// With "1" stored and the main window shown, the row's text is typed and OK clicked; a number is
// stored as typed, anything else brings one OK-only message and leaves dialog, text, store and
// hidden main window unchanged.
void Form2Test::okNumberTest()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    Rig rig;
    rig.setDelay("1");
    rig.form->show();
    rig.startStop().PushButton4_Click();
    QPointer<playback::Form2> d = rig.startStop().form2();
    d->text1()->setText(text);
    QTest::mouseClick(d->pushButton1(), Qt::LeftButton);
    if (number) {
        QVERIFY(rig.dialogs().messages.empty());
        QCOMPARE(storedDelay(), text); // stored exactly as typed
        // The dialog may be deleted already or only hidden; either counts.
        QVERIFY(d.isNull() || !d->isVisible());
        QVERIFY(rig.form->isVisible());
    } else {
        QCOMPARE(rig.dialogs().messages.size(), size_t(1));
        const auto &box = rig.dialogs().messages.front();
        QCOMPARE(box.text, QStringLiteral("Must be a number."));
        QCOMPARE(box.style, platform::msg::OkOnly);
        QCOMPARE(box.title, QStringLiteral("Chorusdeck"));
        QCOMPARE(storedDelay(), QStringLiteral("1"));
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->text1()->text(), text);
        QVERIFY(rig.form->isHidden());
    }
}

// Cancel and the close box both leave the stored "4" untouched, bring the main window back and
// delete the dialog; the loop runs both on one rig.
void Form2Test::cancelAndCloseBoxSaveNothingAndBringMainWindowBack()
{
    Rig rig;
    rig.setDelay("4");
    rig.form->show();
    for (const bool closeBox : {false, true}) {
        rig.startStop().PushButton4_Click();
        QPointer<playback::Form2> d = rig.startStop().form2();
        QVERIFY(rig.form->isHidden());
        QCOMPARE(d->text1()->text(), QStringLiteral("4"));
        d->text1()->setText("9");
        if (closeBox)
            d->close();
        else
            QTest::mouseClick(d->pushButton2(), Qt::LeftButton);
        // The main window is visible before any deferred deletion runs.
        QVERIFY(rig.form->isVisible());
        QCOMPARE(storedDelay(), QStringLiteral("4"));
        flushDeletes();
        QVERIFY(!d);
    }
    QVERIFY(rig.dialogs().messages.empty());
}

// The buttons show the custom pointer and the edit and frame show the default; the dialog's own
// surface keeps the last one, and a set hourglass stays over every control.
void Form2Test::pointerRules()
{
    Rig rig;
    rig.startStop().PushButton4_Click();
    playback::Form2 *d = rig.startStop().form2();
    d->pointerMovedOver(d->pushButton1());
    QCOMPARE(d->mousePointer(), ui::pointer::Custom);
    d->pointerMovedOver(d->text1());
    QCOMPARE(d->mousePointer(), ui::pointer::Default);
    d->pointerMovedOver(d->pushButton2());
    QCOMPARE(d->mousePointer(), ui::pointer::Custom);
    d->pointerMovedOver(d->frame1());
    QCOMPARE(d->mousePointer(), ui::pointer::Default);
    d->pointerMovedOver(d->pushButton1());
    d->pointerMovedOver(d); // its own surface changes nothing
    QCOMPARE(d->mousePointer(), ui::pointer::Custom);
    // The hourglass stays over every control of the dialog.
    d->setMousePointer(ui::pointer::Hourglass);
    for (QWidget *w : {static_cast<QWidget *>(d->pushButton1()), static_cast<QWidget *>(d->pushButton2()),
                       static_cast<QWidget *>(d->text1()), static_cast<QWidget *>(d->frame1())}) {
        d->pointerMovedOver(w);
        QCOMPARE(d->mousePointer(), ui::pointer::Hourglass);
    }
}

QTEST_MAIN(Form2Test)
#include "tst_form2.moc"
