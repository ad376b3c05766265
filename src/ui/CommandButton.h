#pragma once

#include <QKeySequence>
#include <QPushButton>

namespace ui {

// The program's push button. Return and Enter press it while it has the
// focus, as Space does. It can have a key of its own (Ctrl+O), which its
// tooltip names and screen readers are told; a new caption keeps the key.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    void setKey(const QKeySequence &key);
    QKeySequence key() const { return key_; }

    // Use this rather than setText: QAbstractButton drops its shortcut on a
    // new text.
    void setCaption(const QString &caption);

    // A line about the command's state (a timer's time left) after the
    // tooltip, and as the button's description to screen readers; "" for none.
    void setNote(const QString &note);
    QString note() const { return note_; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showKey();

    QKeySequence key_;
    QString note_;
};

// Sets a button's caption, keeping its key when it is a CommandButton.
void setCaption(QAbstractButton *button, const QString &caption);

// "Add MP3 File(s)" and Ctrl+O give "Add MP3 File(s) (Ctrl+O)", in the
// words of the user's keyboard.
QString withKey(const QString &text, const QKeySequence &key);

} // namespace ui
