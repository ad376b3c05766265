// The main window and the delay dialog from the keyboard, and what they tell
// screen readers: keys of the commands, Return on a focused button, the
// delay dialog's Return and Escape, window roles, the list's description.

#include "app/DesktopSession.h"
#include "app/MainWindow.h"
#include "playback/DelayDialog.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/MainWindowRig.h"
#include "ui/CommandButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

// Drives a real main window, with the platform faked by the rig, through key clicks and the
// accessibility interfaces.
class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandKeysPressTheirButtons();
    void startKeySurvivesTheCaptionAndTheTooltipFollows();
    void returnOnAFocusedButtonPressesIt();
    void ctrlQClosesTheMainWindow();
    void delayDialogReturnIsOkEscapeIsCancelReturnOnCancelIsCancel();
    void screenReadersSeeAFrameADialogTheListsDescriptionAndEachKey();
    void desktopSessionPressesStartStopAndAddsPathsAsADrop();

private:
    void showActive(QWidget *w);
    QAccessibleInterface *accessible(QObject *o) { return QAccessible::queryAccessibleInterface(o); }

    std::unique_ptr<MainWindowRig> rig_;
};

// Each test starts from a fresh rig and an active, started-up main window, since window shortcuts
// only fire in the active window.
void KeysTest::init()
{
    rig_ = std::make_unique<MainWindowRig>();
    settings::write(settings::key::ShowAgain, QStringLiteral("1"));
    rig_->form->startUp();
    showActive(rig_->form.get());
}

void KeysTest::cleanup()
{
    rig_.reset();
}

void KeysTest::showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// The keys work with the list focused. Ctrl+Shift+O must prompt for input without also firing
// Ctrl+O, hence the open dialog is still counted once.
void KeysTest::commandKeysPressTheirButtons()
{
    app::MainWindow &form = *rig_->form;
    form.playlistView()->setFocus();
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(rig_->dialogs().openTitles.size(), size_t(1));
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(rig_->dialogs().inputPrompts.size(), size_t(1));
    QCOMPARE(rig_->dialogs().openTitles.size(), size_t(1));
}

// The tooltip comes from withKey. After the caption turns to "Stop" the shortcut is still set,
// because setCaption calls showKey again.
void KeysTest::startKeySurvivesTheCaptionAndTheTooltipFollows()
{
    app::MainWindow &form = *rig_->form;
    rig_->list().append(QStringLiteral("/music/a.mp3"));
    QPushButton *start = form.button(app::Command::StartOrStop);
    QCOMPARE(start->toolTip(), QStringLiteral("Start Playing (Ctrl+Return)"));
    QTest::keyClick(&form, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(start->text(), QStringLiteral("Stop"));
    QCOMPARE(start->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    QCOMPARE(start->toolTip(), QStringLiteral("Stop (Ctrl+Return)"));
    QTest::keyClick(&form, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(start->text(), QStringLiteral("Start Playing"));
    // The keypad's Enter too.
    QTest::keyClick(&form, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTRY_COMPARE(start->text(), QStringLiteral("Stop"));
}

// Return and keypad Enter reach CommandButton::keyPressEvent, which clicks the focused button; the
// keypad modifier is ignored there.
void KeysTest::returnOnAFocusedButtonPressesIt()
{
    app::MainWindow &form = *rig_->form;
    rig_->list().append(QStringLiteral("/music/a.mp3"));
    form.button(app::Command::ClearList)->setFocus(); // "Clear List"
    QTest::keyClick(form.button(app::Command::ClearList), Qt::Key_Return);
    QCOMPARE(rig_->list().count(), 0);

    form.button(app::Command::Help)->setFocus(); // "Help"
    QTest::keyClick(form.button(app::Command::Help), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig_->dialogs().messages.size(), size_t(1));
    QVERIFY(rig_->dialogs().messages.front().text.startsWith(QStringLiteral("Questions?")));

    // Return elsewhere (the list) presses nothing.
    form.playlistView()->setFocus();
    // On the list, Return presses no button, so Help's single message stays the only one.
    QTest::keyClick(form.playlistView(), Qt::Key_Return);
    QCOMPARE(rig_->dialogs().messages.size(), size_t(1));
}

void KeysTest::ctrlQClosesTheMainWindow()
{
    // The window hides and the fake event loop records that it is closing.
    QTest::keyClick(rig_->form.get(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!rig_->form->isVisible());
    QVERIFY(rig_->platform.loop.closing());
}

void KeysTest::delayDialogReturnIsOkEscapeIsCancelReturnOnCancelIsCancel()
{
    app::MainWindow &form = *rig_->form;
    // The inner lambda holds QVERIFY, which returns void on failure, while this lambda must return
    // the dialog.
    auto open = [&] {
        QTest::mouseClick(form.button(app::Command::DelayDialog), Qt::LeftButton);
        playback::DelayDialog *dialog = form.startStop().delayDialog();
        if (dialog) {
            dialog->activateWindow();
            [&] { QVERIFY(QTest::qWaitForWindowActive(dialog)); }();
        }
        return dialog;
    };
    // A QPointer turns null when the dialog is deleted, which the QTRY_VERIFY checks below wait
    // for.
    QPointer<playback::DelayDialog> dialog = open();
    QVERIFY(dialog);
    QCOMPARE(dialog->okButton()->toolTip(), QStringLiteral("OK (Return)"));
    dialog->delayEdit()->setText(QStringLiteral("3"));
    QTest::keyClick(dialog->delayEdit(), Qt::Key_Return);
    QTRY_VERIFY(!dialog);
    // Return in the edit acted as "OK" and stored 3. The main window, hidden behind the dialog, is
    // shown again.
    QCOMPARE(settings::read(settings::key::Text1, QStringLiteral("0")), QStringLiteral("3"));
    QTRY_VERIFY(form.isVisible());

    dialog = open();
    dialog->delayEdit()->setText(QStringLiteral("8"));
    QTest::keyClick(dialog->delayEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    // Escape cancelled: 8 is not stored.
    QCOMPARE(settings::read(settings::key::Text1, QStringLiteral("0")), QStringLiteral("3"));

    // A text that is no number keeps the dialog open, as "OK" does.
    dialog = open();
    dialog->delayEdit()->setText(QStringLiteral("abc"));
    QTest::keyClick(dialog->delayEdit(), Qt::Key_Return);
    // The bad number raises one message box and the dialog stays.
    QTRY_COMPARE(rig_->dialogs().messages.size(), size_t(1));
    QVERIFY(dialog);

    // On the focused "Cancel", Return is "Cancel".
    dialog->delayEdit()->setText(QStringLiteral("9"));
    dialog->cancelButton()->setFocus();
    // CommandButton accepts Return's ShortcutOverride, so the dialog's "OK" shortcut never sees it
    // and 9 is not stored.
    QTest::keyClick(dialog->cancelButton(), Qt::Key_Return);
    QTRY_VERIFY(!dialog);
    QCOMPARE(settings::read(settings::key::Text1, QStringLiteral("0")), QStringLiteral("3"));
}

void KeysTest::screenReadersSeeAFrameADialogTheListsDescriptionAndEachKey()
{
    app::MainWindow &form = *rig_->form;
    QCOMPARE(accessible(&form)->role(), QAccessible::Window);
    QCOMPARE(accessible(&form)->text(QAccessible::Name), QStringLiteral("Chorusdeck"));
    QVERIFY(accessible(form.playlistView())
                ->text(QAccessible::Description)
                .startsWith(QStringLiteral("Drag and drop files here.")));

    // Command numbers with the key a screen reader should see; number 5 has none, and value(0) of
    // an empty list gives "".
    const QList<std::pair<int, QString>> keys = {{1, "Ctrl+O"}, {3, "Ctrl+Shift+O"}, {2, "Ctrl+Return"}, {5, ""}};
    for (const auto &[number, key] : keys) {
        QAccessibleActionInterface *action = accessible(form.button(app::Command(number)))->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()).value(0), key);
    }

    QTest::mouseClick(form.button(app::Command::DelayDialog), Qt::LeftButton);
    playback::DelayDialog *dialog = form.startStop().delayDialog();
    QVERIFY(dialog);
    QCOMPARE(accessible(dialog)->role(), QAccessible::Dialog);
    QCOMPARE(accessible(dialog)->text(QAccessible::Name), QStringLiteral("Add Delay Between Each Play"));
    // The dialog's Cancel is bound to Esc.
    QCOMPARE(accessible(dialog->cancelButton())
                 ->actionInterface()
                 ->keyBindingsForAction(QAccessibleActionInterface::pressAction())
                 .value(0),
             QStringLiteral("Esc"));
    // Closed here so that the dialog does not outlive the test.
    dialog->close();
}

void KeysTest::desktopSessionPressesStartStopAndAddsPathsAsADrop()
{
    app::DesktopSession session;
    // Claiming with the program's name gives no value.
    QCOMPARE(session.claim({QStringLiteral("chorusdeck")}), std::optional<int>());
    session.attach(*rig_->form);
    // Before start-up is over, paths wait.
    const QString folder = rig_->programFolder.filePath(QStringLiteral("Set"));
    testenv::writeFile(folder + QStringLiteral("/a.mp3"));
    testenv::writeFile(folder + QStringLiteral("/Live/b.mp3"));
    testenv::writeFile(folder + QStringLiteral("/~skip.mp3"));
    const QString given = rig_->programFolder.filePath(QStringLiteral("given.mp3"));
    testenv::writeFile(given);
    // Paths given before started() wait, then the file and the folder's files are added in that
    // order, subfolders included; the file whose name starts with ~ is left out.
    session.openPaths({given, folder});
    QCOMPARE(rig_->list().count(), 0);
    session.started();
    QCOMPARE(rig_->list().count(), 3);
    QCOMPARE(rig_->list().item(1), given);
    QCOMPARE(rig_->list().item(2), folder + QStringLiteral("/a.mp3"));
    QCOMPARE(rig_->list().item(3), folder + QStringLiteral("/Live/b.mp3"));

    // Counts the start state changes: one for the start, one for the stop, none when every file
    // ends.
    QSignalSpy changes(&rig_->form->startStop(), &playback::StartStop::startedChanged);
    using Playback = desktop::Host::Playback;
    QCOMPARE(session.entryCount(), 3);
    QCOMPARE(session.firstEntryName(), QStringLiteral("given.mp3"));
    QCOMPARE(session.playback(), Playback::Stopped);
    session.pressStartStop();
    QCOMPARE(session.playback(), Playback::Playing);
    // Every file over: the button still says "Stop", the panel hears nothing.
    for (int slot = 0; slot < 3; ++slot)
        rig_->platform.players.finish(slot);
    QCOMPARE(session.playback(), Playback::Over);
    session.pressStartStop();
    QCOMPARE(session.playback(), Playback::Stopped);
    QCOMPARE(changes.size(), 2);
    // Quitting the session closes the fake event loop.
    session.quit();
    QVERIFY(rig_->platform.loop.closing());
}

// Creates the QApplication the widgets need and runs every slot above between init and cleanup.
QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
