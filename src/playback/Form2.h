#pragma once

#include "ui/Window.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ui {
class MainWindow;
}

namespace playback {

// The delay dialog: the seconds that the start sequence waits after starting
// each file, stored as typed under "Text1". Created at each opening and
// destroyed at its close; while it is open the main window is hidden, and
// every way of closing it brings the main window back.
class Form2 : public ui::Window {
    Q_OBJECT
public:
    // Creates the dialog and runs its load steps; the caller shows it. A
    // failing load step throws, and nothing of the dialog is left.
    static Form2 *open(ui::MainWindow &main);

    void PushButton1_Click(); // "OK"
    void PushButton2_Click(); // "Cancel"

    // Closes the dialog as the program ends: the main window stays as it is.
    void closeForProgramEnd();

    QGroupBox *frame1() const { return frame1_; }
    QLineEdit *text1() const { return text1_; }
    QPushButton *pushButton1() const { return pushButton1_; }
    QPushButton *pushButton2() const { return pushButton2_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit Form2(ui::MainWindow &main);
    void buildControls();
    void Form_Load();

    ui::MainWindow &main_;
    QGroupBox *frame1_ = nullptr;
    QLineEdit *text1_ = nullptr;
    QPushButton *pushButton1_ = nullptr;
    QPushButton *pushButton2_ = nullptr;
    bool programEnding_ = false;
};

} // namespace playback
