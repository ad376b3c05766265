#include "ui/ErrorReport.h"

namespace ui {

QString errorReportText(const QString &description, const QString &procedurePath, int line)
{
    return description + QStringLiteral("\r\n") + procedurePath + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + kSupportEmail;
}

void ErrorTrap::report(const QString &description)
{
    if (once_) {
        const QString failure = QString::number(line_) + QLatin1Char('\n') + description;
        if (reported_.contains(failure))
            return;
        reported_.insert(failure);
    }
    // A failure while the report itself is shown is not reported again.
    try {
        dialogs_.messageBox(errorReportText(description, path_, line_),
                            platform::msg::OkOnly | platform::msg::Exclamation, kErrorTitle);
    } catch (const platform::Abandoned &) {
        throw;
    } catch (...) {
    }
}

} // namespace ui
