#pragma once

#include "platform/Dialogs.h"

#include <QStringList>

#include <functional>

namespace platform {

// Where the file and folder dialogs start: the folder the user last took a
// file or a folder from, kept in the caller's store.
struct FolderMemory {
    std::function<QString()> read;
    std::function<void(const QString &)> write;
};

// The real dialogs. Each belongs to the program window in front of the user
// (transient for it, centred on it). Once the program is closing none is
// shown any more, and one that is open ends the command that showed it.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(FolderMemory memory = {});

    // What tells that the program is closing; dialogs then throw
    // platform::Abandoned instead of answering.
    void abandonWhen(std::function<bool()> closing) { closing_ = std::move(closing); }

    // The extensions (without the dot) of what the program plays, which the
    // open dialog offers as one filter after the command's own.
    void offerPlayable(QStringList extensions) { playable_ = std::move(extensions); }

    MessageAnswer messageBox(const QString &text, MessageStyle style, const QString &title) override;
    void note(const QString &text, const QString &title) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    QStringList showOpen(QWidget *owner, const QString &title, const QString &filter) override;
    QString browseForFolder(QWidget *owner, const QString &title) override;
    QString chooseFile(QWidget *owner, FileChoice choice, const QString &title, const QString &filter,
                       const QString &suggestedName) override;

private:
    QString startFolder() const;
    void remember(const QString &folder) const;
    void checkNotClosing() const;

    FolderMemory memory_;
    std::function<bool()> closing_;
    QStringList playable_;
};

// The folder a dialog opens in: the remembered one while it exists, else the
// user's music folder, else the home folder.
QString dialogStartFolder(const QString &remembered);

// Message texts use CR and CR LF as line breaks; Qt's labels want LF.
QString displayText(const QString &text);

// Turns "Description (*.a)|*.a|Other|*.b;*.c|" into Qt's name-filter list.
// Outside Windows matching ignores case as it does in the Windows dialog:
// each filter then carries a second, hidden pattern list of letter classes
// ("*.[mM][pP]3"), which every dialog matches, the desktop's own included;
// the dialog shows only the description with the patterns as written.
QStringList qtNameFilters(const QString &filter);

// The filters the open-file dialog offers after the command's own: every
// kind of file the program plays (none without extensions), then every file.
QString moreOpenFilters(const QStringList &playableExtensions);

} // namespace platform
