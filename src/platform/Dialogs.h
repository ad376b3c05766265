#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The buttons a message box offers.
enum class MessageButtons {
    Ok,
    YesNo, // "Yes" is the default
};

// The icon a message box shows.
enum class MessageIcon {
    None,
    Exclamation,
};

// The button the user pressed to close a message box.
enum class MessageAnswer {
    Ok,
    Yes,
    No,
};

struct MessageStyle {
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;

    friend bool operator==(const MessageStyle &, const MessageStyle &) = default;
};

// Modal dialogs of the program. Tests answer them through a fake.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a modal message box; returns the button pressed.
    virtual MessageAnswer messageBox(const QString &text, MessageStyle style, const QString &title) = 0;

    // Tells the user of something that happened by itself (not in answer to
    // a command), in a message box that does not wait: what plays and what
    // a command is doing go on meanwhile.
    virtual void note(const QString &text, const QString &title) = 0;

    // Returns the typed text, or "" when cancelled.
    virtual QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) = 0;

    // The open-file dialog: the full paths of the picked files in the
    // dialog's order, none when cancelled.
    virtual QStringList showOpen(QWidget *owner, const QString &title, const QString &filter) = 0;

    // The folder-browse dialog: the chosen folder without a trailing separator
    // (except a root), or "" when cancelled.
    virtual QString browseForFolder(QWidget *owner, const QString &title) = 0;

    // A dialog for one file of the kinds in filter ("Description|*.a|"):
    // an existing one to open, or a name to save under (an existing file is
    // replaced only after the user confirmed it; the filter's first
    // extension is added to a name typed without one). The full path, or ""
    // when cancelled.
    enum class FileChoice { Open, Save };
    virtual QString chooseFile(QWidget *owner, FileChoice choice, const QString &title, const QString &filter,
                               const QString &suggestedName) = 0;
};

} // namespace platform
