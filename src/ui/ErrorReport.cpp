#include "ui/ErrorReport.h"

#include <QCoreApplication>

namespace ui {

QString errorTitle() { return QCoreApplication::translate("ui::ErrorReport", "Application Error"); }

QString errorReportText(const QString &description, const QString &procedurePath, int line)
{
    // The procedure path names the program's own code: it stays as it is.
    return description + QStringLiteral("\r\n") + procedurePath +
           QCoreApplication::translate("ui::ErrorReport", "at line ") + QString::number(line) +
           QStringLiteral("\r\r") +
           QCoreApplication::translate("ui::ErrorReport", "Please email screenshot of this message to ") +
           kSupportEmail;
}

void ErrorTrap::report(const QString &description)
{
    if (once_) {
        const QString failure = QString::number(line_) + QLatin1Char('\n') + description;
        if (reported_.contains(failure))
            return;
        reported_.insert(failure);
    }
    ++shown_;
    // A failure while the report itself is shown is not reported again.
    try {
        dialogs_.messageBox(errorReportText(description, path_, line_),
                            {platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}, errorTitle());
    } catch (const platform::Abandoned &) {
        throw;
    } catch (...) {
    }
}

} // namespace ui
