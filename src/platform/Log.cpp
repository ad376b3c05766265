#include "platform/Log.h"

namespace platform {

// Critical only unless a rule asks for more: a user who did not ask reads
// nothing of it on the terminal.
Q_LOGGING_CATEGORY(engineLog, "chorusdeck.engine", QtCriticalMsg)
Q_LOGGING_CATEGORY(outputLog, "chorusdeck.output", QtCriticalMsg)

void logVerbosely()
{
    QLoggingCategory::setFilterRules(QStringLiteral("chorusdeck.*.info=true\nchorusdeck.*.warning=true"));
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
}

} // namespace platform
