#pragma once

// The program's log categories. Quiet unless asked for: QT_LOGGING_RULES
// (for example "chorusdeck.*=true") or the --verbose command-line flag.
//
//   chorusdeck.engine   files refused and why, decoders that failed, FFmpeg's
//                       warnings (the engine's own log, see audio/Log.h)
//   chorusdeck.output   the sound output chosen, a sound server lost and back

#include <QLoggingCategory>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(engineLog)
Q_DECLARE_LOGGING_CATEGORY(outputLog)

// What --verbose turns on: information and warnings of every category.
// QT_LOGGING_RULES still has the last word.
void logVerbosely();

} // namespace platform
