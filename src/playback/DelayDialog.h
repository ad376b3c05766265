#pragma once

#include "ui/Window.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ui {
class CommandHost;
}

namespace playback {

// The delay dialog: the seconds that the start sequence waits after starting
// each file, stored as typed under "Text1". Created at each opening and
// destroyed at its close; while it is open the main window is hidden, and
// every way of closing it brings the main window back.
class DelayDialog : public ui::Window {
    Q_OBJECT
public:
    // Creates the dialog and runs its load steps; the caller shows it. A
    // failing load step throws, and nothing of the dialog is left.
    static DelayDialog *open(ui::CommandHost &main);

    void accept(); // "OK"
    void cancel(); // "Cancel"

    // Closes the dialog as the program ends: the main window stays as it is.
    void closeForProgramEnd();

    QGroupBox *delayGroup() const { return delayGroup_; }
    QLineEdit *delayEdit() const { return delayEdit_; }
    QPushButton *okButton() const { return okButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit DelayDialog(ui::CommandHost &main);
    void buildControls();
    void showStoredDelay();

    ui::CommandHost &main_;
    QGroupBox *delayGroup_ = nullptr;
    QLineEdit *delayEdit_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    bool programEnding_ = false;
};

} // namespace playback
