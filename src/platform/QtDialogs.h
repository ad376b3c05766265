#pragma once

#include "platform/Dialogs.h"

namespace platform {

class QtDialogs : public Dialogs {
public:
    int messageBox(const QString &text, int style, const QString &title) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    QString showOpen(QWidget *owner, const QString &title, const QString &filter, int flags) override;
    QString browseForFolder(QWidget *owner, const QString &title) override;
};

// Message texts use CR and CR LF as line breaks; Qt's labels want LF.
QString displayText(const QString &text);

// Turns "Description (*.a)|*.a|Other|*.b;*.c|" into Qt's name-filter list.
// Outside Windows the patterns are widened so that matching ignores case,
// as it does in the Windows dialog.
QStringList qtNameFilters(const QString &filter);

// Builds the open dialog's answer from the picked files: "" for none, the
// path for one, else folder NUL name NUL name ...
QString openDialogAnswer(const QStringList &pickedFiles);

} // namespace platform
