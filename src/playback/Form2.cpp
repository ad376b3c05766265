/*
 * Builds and runs the delay dialog. The constructor and buildControls() lay out one group box
 * holding a text box and two buttons, in twips converted to pixels. open() then runs Form_Load(),
 * which fills the text box from the stored delay preference. PushButton1_Click() stores the text
 * only when it is numeric; PushButton2_Click() gives it up. Each handler runs its steps through an
 * ErrorTrap, and every close passes through closeEvent(), which brings the main window back unless
 * closeForProgramEnd() set programEnding_ first.
 */
#include "playback/Form2.h"

#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "settings/Conversions.h"
#include "settings/Preferences.h"
#include "ui/Appearance.h"
#include "ui/Accessibility.h"
#include "ui/Colors.h"
#include "ui/CommandButton.h"
#include "ui/ErrorReport.h"
#include "ui/MainWindow.h"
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

Form2 *Form2::open(ui::MainWindow &main)
{
    // The unique_ptr owns the dialog while Form_Load() runs, so a throw there deletes it.
    // release() hands it to the caller, and from then on WA_DeleteOnClose deletes it at close.
    std::unique_ptr<Form2> dialog(new Form2(main));
    dialog->Form_Load();
    return dialog.release();
}

Form2::Form2(ui::MainWindow &main) : main_(main)
{
    setObjectName(QStringLiteral("Form2"));
    // Fixed single border with a close box, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Add Delay Between Each Play"));
    // Sizes are in twips and become pixels through ui::twipsToPixels; a fixed size also means the
    // user cannot resize the dialog.
    setFixedSize(ui::twipsToPixels(8040), ui::twipsToPixels(1605));
    setFont(arialBold(9));
    ui::setBackColor(this, ui::kWhite);
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Closing the dialog brings the main window back; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    ui::setWindowRole(this, QAccessible::Dialog);
    buildControls();
}

void Form2::buildControls()
{
    frame1_ = new QGroupBox(tr("Delay In Seconds"), this);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setGeometry(twipsRect(120, 120, 7800, 915));
    ui::setBackColor(frame1_, ui::kWhite);

    // The text box's parent is the group box, so its twips rectangle is measured from the group
    // box's corner, not the dialog's.
    text1_ = new QLineEdit(frame1_);
    text1_->setObjectName(QStringLiteral("Text1"));
    text1_->setGeometry(twipsRect(240, 330, 7335, 405));
    text1_->setAccessibleName(tr("Delay In Seconds"));

    auto *ok = new ui::CommandButton(tr("OK"), this);
    auto *cancel = new ui::CommandButton(tr("Cancel"), this);
    pushButton1_ = ok;
    pushButton2_ = cancel;
    pushButton1_->setObjectName(QStringLiteral("PushButton1"));
    pushButton1_->setGeometry(twipsRect(120, 1150, 3840, 405));
    pushButton2_->setObjectName(QStringLiteral("PushButton2"));
    pushButton2_->setGeometry(twipsRect(4080, 1150, 3840, 405));
    for (QPushButton *button : {pushButton1_, pushButton2_}) {
        button->setFont(arialBold(11.25));
        // Neither is drawn as a default button; their keys do the work.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Return is "OK" and Escape "Cancel" from the text box; on a focused
    // button, Return presses that button.
    ok->setKey(QKeySequence(Qt::Key_Return));
    cancel->setKey(QKeySequence(Qt::Key_Escape));
    // Qt::Key_Enter is the keypad Enter, a different key from Return. animateClick() shows the
    // press and then emits clicked, so this key takes the same path as a mouse click on "OK".
    auto *keypadOk = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    connect(keypadOk, &QShortcut::activated, ok, &QAbstractButton::animateClick);

    // Text1 first, so it holds the focus when the dialog opens.
    setTabOrder(text1_, pushButton1_);
    setTabOrder(pushButton1_, pushButton2_);
    text1_->setFocus();

    watchPointer(pushButton1_, PointerRule::HandUnlessBusy);
    watchPointer(pushButton2_, PointerRule::HandUnlessBusy);
    watchPointer(frame1_, PointerRule::DefaultUnlessBusy);
    watchPointer(text1_, PointerRule::DefaultUnlessBusy);

    connect(pushButton1_, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(pushButton2_, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
}

void Form2::Form_Load()
{
    // The colours, icon and centring are set before the dialog is first shown; the text box then
    // gets the delay exactly as it was stored.
    ui::ApplyDialogColors(this);
    setWindowIcon(ui::applicationIcon());
    ui::CenterForm(this);
    ui::loadHandPointer(this, main_.services().programFolder);
    text1_->setText(settings::prefs::delay().text());
}

void Form2::PushButton1_Click()
{
    // The numbers given to test() and run() tag each step for the trap under this handler's proc
    // id.
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::Form2_PushButton1);
    try {
        // The delay is stored and the dialog closed only when the text is numeric. closeEvent()
        // then shows the main window, because programEnding_ is still false.
        if (trap.test(100, [&] { return settings::isNumeric(text1_->text()); })) {
            trap.run(102, [&] { settings::prefs::delay().setText(text1_->text()); });
            trap.run(104, [&] { close(); });
        } else {
            // On text that is not numeric, only the message shows; the dialog stays open with the
            // text as typed.
            trap.run(106, [&] {
                main_.services().dialogs.messageBox(tr("Must be a number."), platform::msg::OkOnly,
                                                    ui::kProductName);
            });
        }
    } catch (const platform::Abandoned &) {
        // The program is closing while the message box was up.
    }
}

void Form2::PushButton2_Click()
{
    ui::ErrorTrap trap(main_.services().dialogs, ui::proc::Form2_PushButton2);
    try {
        // closeEvent() also shows the main window. Calling show() on a window that is already
        // visible changes nothing.
        trap.run(100, [&] { main_.window().show(); });
        trap.run(102, [&] { close(); });
    } catch (const platform::Abandoned &) {
    }
}

void Form2::closeForProgramEnd()
{
    // The flag must be set before close(), because closeEvent() reads it during that call.
    programEnding_ = true;
    close();
}

void Form2::closeEvent(QCloseEvent *event)
{
    if (!programEnding_)
        main_.window().show();
    // The close is always accepted, so the dialog cannot refuse to close, and WA_DeleteOnClose
    // then deletes it.
    event->accept();
}

} // namespace playback
