#pragma once

#include <QString>

class QWidget;

namespace platform {

// Button-and-icon styles and answers of message boxes, in the values the
// commands speak of (OK only 0, Yes/No 4, exclamation 48; OK 1, Yes 6, No 7).
namespace msg {
constexpr int OkOnly = 0;
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
constexpr int AnswerOk = 1;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;
} // namespace msg

// Modal dialogs of the program. Tests answer them through a fake.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a modal message box; returns the button pressed (msg::Answer*).
    virtual int messageBox(const QString &text, int style, const QString &title) = 0;

    // Returns the typed text, or "" when cancelled.
    virtual QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) = 0;

    // The open-file dialog. The answer has one of three forms: "" (cancelled),
    // one full path (one file picked), or the folder followed by the picked
    // names, each piece separated by a NUL character (several files picked).
    // The folder piece has no trailing separator unless it is a root.
    virtual QString showOpen(QWidget *owner, const QString &title, const QString &filter, int flags) = 0;

    // The folder-browse dialog: the chosen folder without a trailing separator
    // (except a root), or "" when cancelled.
    virtual QString browseForFolder(QWidget *owner, const QString &title) = 0;
};

} // namespace platform
