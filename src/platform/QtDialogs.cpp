/*
 * Shows the program's message, input, open, folder and save dialogs with Qt widgets, each owned by
 * the window in front of the user and centred on it. Every modal method calls checkNotClosing
 * before and after running its dialog, so a close that begins while a dialog is up throws
 * Abandoned instead of returning an answer. File dialogs open in startFolder, read from the
 * caller's FolderMemory, and write back the folder the choice came from. Filter strings of the
 * form "Description|patterns|" become Qt name filters through qtNameFilters, and the open dialog
 * appends moreOpenFilters.
 */
#include "platform/QtDialogs.h"

#include "platform/Failure.h"
#include "platform/WindowPlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

namespace platform {

QString displayText(const QString &text)
{
    QString t = text;
    // CR LF must go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

namespace {

// The owner's outer frame, or the screen for a box that has no owner.
std::function<QRect()> ownerArea(QWidget *owner, QWidget *dialog)
{
    // Held as a QPointer, so an owner deleted while the dialog is up reads as null and the area
    // falls back to the dialog's screen.
    QPointer<QWidget> o = owner;
    return [o, dialog] {
        if (o && o->isVisible())
            return o->frameGeometry();
        QScreen *screen = dialog->screen();
        return screen ? screen->geometry() : QRect();
    };
}

QWidget *ownerFor(QWidget *given)
{
    // A null or hidden owner is replaced by the window in front, which may itself be null.
    return given && given->isVisible() ? given : showingWindow();
}

} // namespace

void QtDialogs::checkNotClosing() const
{
    // Without an abandonWhen callback nothing is ever abandoned.
    if (closing_ && closing_())
        throw Abandoned();
}

MessageAnswer QtDialogs::messageBox(const QString &text, MessageStyle style, const QString &title)
{
    checkNotClosing();
    QWidget *owner = showingWindow();
    // Created before the box, so it sees the box, parented to owner, being shown and centres it.
    const CentreNextDialog centred(owner);
    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(displayText(text));
    box.setIcon(style.icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (style.buttons == MessageButtons::YesNo) {
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::No);
        // Yes is the default button; any ending other than a click on Yes answers No.
        box.setDefaultButton(yes);
        box.exec();
        // Checked again because closing can begin while exec runs its own event loop.
        checkNotClosing();
        return box.clickedButton() == yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    checkNotClosing();
    return MessageAnswer::Ok;
}

void QtDialogs::note(const QString &text, const QString &title)
{
    // A note waits for no answer, so once closing has begun it is simply not shown rather than
    // thrown on.
    if (closing_ && closing_())
        return;
    QWidget *owner = showingWindow();
    auto *box = new QMessageBox(QMessageBox::Warning, title, displayText(text), QMessageBox::Ok, owner);
    // Non-modal and deleted on close, so the call returns at once and the box frees itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

QString QtDialogs::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    checkNotClosing();
    QWidget *owner = showingWindow();
    const CentreNextDialog centred(owner);
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner, title, displayText(prompt), QLineEdit::Normal, defaultText, &ok);
    checkNotClosing();
    // A cancelled box gives an empty string, the same as an empty entry.
    return ok ? text : QString();
}

namespace {

#ifndef Q_OS_WIN
// "*.mp3" -> "*.[mM][pP]3": a pattern that matches the name in any case.
QString caseless(const QString &pattern)
{
    // Trace of "*.mp3": "*" and "." have no case and stay, "m" becomes "[mM]", "p" becomes "[pP]",
    // "3" stays.
    QString out;
    bool inClass = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('['))
            inClass = true;
        else if (c == QLatin1Char(']'))
            inClass = false;
        // Letters already inside a bracket class are left as they are; the brackets themselves
        // have no case and are copied.
        if (!inClass && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}
#endif

} // namespace

QStringList qtNameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Pairs of description and patterns; the empty part after a trailing "|" has no partner and is
    // skipped, so "A|*.a|" gives one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Qt reads the patterns from the description's last parentheses; a
        // description that shows its own, "MP3 Files (*.mp3)", keeps them.
        static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)$"));
        const bool showsPatterns = description.contains(trailingPatterns);
        QString shown = showsPatterns ? description
                                      : description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                                            QLatin1Char(')');
#ifdef Q_OS_WIN
        if (showsPatterns)
            shown.remove(trailingPatterns);
        // The description's own parentheses are replaced by the real patterns, so "MP3 Files
        // (*.x)|*.mp3" is offered as "MP3 Files (*.mp3)".
        result << shown + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
#else
        QStringList matched;
        for (const QString &p : patterns)
            matched << caseless(p);
        // "Audio|*.mp3" becomes "Audio (*.mp3) (*.[mM][pP]3)": Qt matches the last parentheses.
        result << shown + QStringLiteral(" (") + matched.join(QLatin1Char(' ')) + QLatin1Char(')');
#endif
    }
    return result;
}

QString moreOpenFilters(const QStringList &playableExtensions)
{
    // ["mp3","ogg"] gives "Audio files|*.mp3;*.ogg|All files|*|"; an empty list gives only "All
    // files|*|".
    QString filters;
    if (!playableExtensions.isEmpty()) {
        QStringList patterns;
        for (const QString &e : playableExtensions)
            patterns << QStringLiteral("*.") + e;
        filters = QCoreApplication::translate("platform::QtDialogs", "Audio files") + QLatin1Char('|') +
                  patterns.join(QLatin1Char(';')) + QLatin1Char('|');
    }
    return filters + QCoreApplication::translate("platform::QtDialogs", "All files") + QStringLiteral("|*|");
}

QString dialogStartFolder(const QString &remembered)
{
    // A remembered folder is used only while it still exists as a folder.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

QtDialogs::QtDialogs(FolderMemory memory) : memory_(std::move(memory))
{
    trackShownWindows();
}

QString QtDialogs::startFolder() const
{
    return dialogStartFolder(memory_.read ? memory_.read() : QString());
}

void QtDialogs::remember(const QString &folder) const
{
    // Stored with native separators; an empty folder is never written.
    if (memory_.write && !folder.isEmpty())
        memory_.write(QDir::toNativeSeparators(folder));
}

QStringList QtDialogs::showOpen(QWidget *owner, const QString &title, const QString &filter)
{
    checkNotClosing();
    owner = ownerFor(owner);
    QFileDialog dialog(owner, title, startFolder());
    // Centred on the owner's frame, or on the dialog's screen when there is no visible owner.
    centreOn(&dialog, ownerArea(owner, &dialog));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
#ifndef Q_OS_WIN
    // Hides the letter-class pattern lists that qtNameFilters appends.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
#endif
    QString filters = filter;
    // Without the closing "|" the appended filters would merge into the last pattern, giving
    // "*.mp3Audio files".
    if (!filters.isEmpty() && !filters.endsWith(QLatin1Char('|')))
        filters += QLatin1Char('|');
    dialog.setNameFilters(qtNameFilters(filters + moreOpenFilters(playable_)));
    const int answer = dialog.exec();
    checkNotClosing();
    if (answer != QDialog::Accepted)
        return {};
    QStringList picked = dialog.selectedFiles();
    // Only the folder of the first picked file is remembered.
    if (!picked.isEmpty())
        remember(QFileInfo(picked.first()).absolutePath());
    for (QString &path : picked)
        path = QDir::toNativeSeparators(path);
    return picked;
}

QString QtDialogs::browseForFolder(QWidget *owner, const QString &title)
{
    checkNotClosing();
    owner = ownerFor(owner);
    const CentreNextDialog centred(owner);
    // A static dialog offers no object to hand to centreOn, so the CentreNextDialog above catches
    // its showing instead.
    const QString dir = QFileDialog::getExistingDirectory(owner, title, startFolder());
    checkNotClosing();
    if (dir.isEmpty())
        return QString();
    // cleanPath drops "." parts and any trailing separator before the path is remembered.
    QString path = QDir::toNativeSeparators(QDir::cleanPath(dir));
    remember(path);
    return path;
}

QString QtDialogs::chooseFile(QWidget *owner, FileChoice choice, const QString &title, const QString &filter,
                              const QString &suggestedName)
{
    checkNotClosing();
    owner = ownerFor(owner);
    QFileDialog dialog(owner, title, startFolder());
    centreOn(&dialog, ownerArea(owner, &dialog));
    const bool saving = choice == FileChoice::Save;
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
#ifndef Q_OS_WIN
    dialog.setOption(QFileDialog::HideNameFilterDetails);
#endif
    const QStringList filters = qtNameFilters(filter.endsWith(QLatin1Char('|')) ? filter : filter + QLatin1Char('|'));
    dialog.setNameFilters(filters);
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() > 1) {
        // "Playlist|*.m3u;*.pls|" makes "m3u" the suffix added to a name typed without one; a
        // first pattern such as "*" adds none.
        const QString first = parts.at(1).section(QLatin1Char(';'), 0, 0);
        if (first.startsWith(QStringLiteral("*.")))
            dialog.setDefaultSuffix(first.mid(2));
    }
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    const int answer = dialog.exec();
    checkNotClosing();
    // An accepted dialog with no selection answers like a cancelled one.
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString picked = dialog.selectedFiles().first();
    remember(QFileInfo(picked).absolutePath());
    return QDir::toNativeSeparators(picked);
}

} // namespace platform
