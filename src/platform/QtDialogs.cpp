#include "platform/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace platform {

QString displayText(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

int QtDialogs::messageBox(const QString &text, int style, const QString &title)
{
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(displayText(text));
    switch (style & 0x70) {
    case msg::Critical: box.setIcon(QMessageBox::Critical); break;
    case msg::Question: box.setIcon(QMessageBox::Question); break;
    case msg::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case msg::Information: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    if ((style & 0x0F) == msg::YesNo) {
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes ? msg::AnswerYes : msg::AnswerNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return msg::AnswerOk;
}

QString QtDialogs::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, title, displayText(prompt), QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

QStringList qtNameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the description's last parentheses, so
        // the description's own "(*.mp3)" gives way to the full pattern list.
        QString description = parts[i].trimmed();
        static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)$"));
        description.remove(trailingPatterns);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
#ifndef Q_OS_WIN
        // Outside Windows the dialog matches case-sensitively: offer the
        // upper-case form too, so that SONG.MP3 shows as well as song.mp3.
        QStringList widened;
        for (const QString &p : patterns) {
            widened << p;
            if (p.toUpper() != p)
                widened << p.toUpper();
        }
        patterns = widened;
#endif
        result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QString openDialogAnswer(const QStringList &pickedFiles)
{
    if (pickedFiles.isEmpty())
        return QString();
    if (pickedFiles.size() == 1)
        return QDir::toNativeSeparators(pickedFiles.first());

    // The answer names one folder; the picked files normally share it. Files
    // from several folders (typed paths) are named from the folder that
    // holds them all, so that joining still gives each file's path.
    QString folder = QFileInfo(pickedFiles.first()).absolutePath();
    const auto holds = [](const QString &dir, const QString &file) {
        const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
        return file.startsWith(prefix);
    };
    for (const QString &f : pickedFiles) {
        while (!holds(folder, f)) {
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    const QDir dir(folder);
    QString answer = QDir::toNativeSeparators(folder);
    for (const QString &f : pickedFiles)
        answer += QChar(0) + QDir::toNativeSeparators(dir.relativeFilePath(f));
    return answer;
}

QString QtDialogs::showOpen(QWidget *owner, const QString &title, const QString &filter, int /*flags*/)
{
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(qtNameFilters(filter));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return openDialogAnswer(dialog.selectedFiles());
}

QString QtDialogs::browseForFolder(QWidget *owner, const QString &title)
{
    const QString dir = QFileDialog::getExistingDirectory(owner, title);
    if (dir.isEmpty())
        return QString();
    QString path = QDir::toNativeSeparators(QDir::cleanPath(dir));
    return path;
}

} // namespace platform
