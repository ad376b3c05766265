/*
 * Sends the engine's log lines to an application logging category and turns the output thread's
 * counts of device losses and returns into log lines on the control thread.
 */
#include "players/EngineLog.h"

#include "audio/Log.h"
#include "audio/Output.h"
#include "platform/Log.h"

#include <QString>

namespace players {

namespace {

void toEngineCategory(audio::LogLevel level, std::string_view message)
{
    const QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    if (level == audio::LogLevel::Warning)
        qCWarning(platform::engineLog).noquote() << text;
    else
        qCInfo(platform::engineLog).noquote() << text;
}

} // namespace

void routeEngineLog()
{
    const QLoggingCategory &category = platform::engineLog();
    // The categories are checked only at this call: enabling them later installs no sink until it
    // is called again.
    audio::setLogSink(category.isWarningEnabled() || category.isInfoEnabled() ? &toEngineCategory : nullptr);
}

void reportOutput(const audio::Output &output, unsigned &lost, unsigned &back)
{
    const unsigned nowLost = output.timesLost();
    const unsigned nowBack = output.timesBack();
    // A loss and a return between two looks are both told, in that order.
    if (nowLost != lost)
        qCWarning(platform::outputLog).noquote()
            << QStringLiteral("sound output lost, playing on: %1").arg(QString::fromStdString(output.description()));
    if (nowBack != back)
        qCInfo(platform::outputLog).noquote()
            << QStringLiteral("sound output back: %1").arg(QString::fromStdString(output.description()));
    // Stored even when unchanged, so the next look compares against the latest counts.
    lost = nowLost;
    back = nowBack;
}

} // namespace players
