#include "playback/DelayDialog.h"

#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "settings/Conversions.h"
#include "settings/Preferences.h"
#include "ui/Appearance.h"
#include "ui/Accessibility.h"
#include "ui/Colors.h"
#include "ui/CommandButton.h"
#include "ui/ErrorReport.h"
#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <memory>

namespace playback {

using ui::twipsRect;

using ui::arialBold;

DelayDialog *DelayDialog::open(ui::CommandHost &main)
{
    std::unique_ptr<DelayDialog> dialog(new DelayDialog(main));
    dialog->showStoredDelay();
    return dialog.release();
}

DelayDialog::DelayDialog(ui::CommandHost &main) : main_(main)
{
    setObjectName(QStringLiteral("Form2"));
    // Fixed single border with a close box, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The main window is hidden while this shows: minimised, the program
    // would have no window left on screen.
    refuseStates(refusedStates() | Qt::WindowMinimized);
    setWindowTitle(tr("Add Delay Between Each Play"));
    setFixedSize(ui::twipsToPixels(8040), ui::twipsToPixels(1605));
    setFont(arialBold(9));
    ui::setBackColor(this, ui::kWhite);
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Closing the dialog brings the main window back; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::setWindowRole(this, QAccessible::Dialog);
    buildControls();
}

void DelayDialog::buildControls()
{
    delayGroup_ = new QGroupBox(tr("Delay In Seconds"), this);
    delayGroup_->setObjectName(QStringLiteral("Frame1"));
    delayGroup_->setGeometry(twipsRect(120, 120, 7800, 915));
    ui::setBackColor(delayGroup_, ui::kWhite);

    delayEdit_ = new QLineEdit(delayGroup_);
    delayEdit_->setObjectName(QStringLiteral("Text1"));
    delayEdit_->setGeometry(twipsRect(240, 330, 7335, 405));
    delayEdit_->setAccessibleName(tr("Delay In Seconds"));

    auto *ok = new ui::CommandButton(tr("OK"), this);
    auto *cancel = new ui::CommandButton(tr("Cancel"), this);
    okButton_ = ok;
    cancelButton_ = cancel;
    okButton_->setObjectName(QStringLiteral("PushButton1"));
    okButton_->setGeometry(twipsRect(120, 1150, 3840, 405));
    cancelButton_->setObjectName(QStringLiteral("PushButton2"));
    cancelButton_->setGeometry(twipsRect(4080, 1150, 3840, 405));
    for (QPushButton *button : {okButton_, cancelButton_}) {
        button->setFont(arialBold(11.25));
        // Neither is drawn as a default button; their keys do the work.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Return is "OK" and Escape "Cancel" from the text box; on a focused
    // button, Return presses that button.
    ok->setKey(QKeySequence(Qt::Key_Return));
    cancel->setKey(QKeySequence(Qt::Key_Escape));
    auto *keypadOk = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    connect(keypadOk, &QShortcut::activated, ok, &QAbstractButton::animateClick);

    // The text box first, so it holds the focus when the dialog opens.
    setTabOrder(delayEdit_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    delayEdit_->setFocus();

    watchPointer(okButton_, PointerRule::HandUnlessBusy);
    watchPointer(cancelButton_, PointerRule::HandUnlessBusy);
    watchPointer(delayGroup_, PointerRule::DefaultUnlessBusy);
    watchPointer(delayEdit_, PointerRule::DefaultUnlessBusy);

    connect(okButton_, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { this->cancel(); });
}

void DelayDialog::showStoredDelay()
{
    ui::applyDialogColors(this);
    setWindowIcon(ui::applicationIcon());
    ui::centreOnScreen(this);
    ui::loadHandPointer(this, main_.services().programFolder);
    delayEdit_->setText(settings::prefs::delay().text());
}

void DelayDialog::accept()
{
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::acceptDelay);
    try {
        if (trap.test(100, [&] { return settings::isNumeric(delayEdit_->text()); })) {
            trap.run(102, [&] { settings::prefs::delay().setText(delayEdit_->text()); });
            trap.run(104, [&] { close(); });
        } else {
            trap.run(106, [&] {
                main_.services().dialogs.messageBox(tr("Must be a number."), platform::MessageStyle{},
                                                    ui::kProductName);
            });
        }
    } catch (const platform::Abandoned &) {
        // The program is closing while the message box was up.
    }
}

void DelayDialog::cancel()
{
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::cancelDelay);
    try {
        trap.run(100, [&] { main_.window().show(); });
        trap.run(102, [&] { close(); });
    } catch (const platform::Abandoned &) {
    }
}

void DelayDialog::closeForProgramEnd()
{
    programEnding_ = true;
    close();
}

void DelayDialog::closeEvent(QCloseEvent *event)
{
    if (!programEnding_)
        main_.window().show();
    event->accept();
}

} // namespace playback
