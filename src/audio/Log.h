#pragma once

// The engine's log: what goes wrong out of sight (a file refused and why, a
// decoder that failed, the output that was chosen, FFmpeg's own warnings),
// handed to a sink that the program sets. Quiet while there is none.
//
// Never written on the output thread: a sink may lock, allocate and write to
// a terminal. What happens there (a sound server lost, or back) is counted,
// and the control side tells it (Output::timesLost).

#include "audio/VoiceStatus.h"

#include <string_view>

namespace audio {

enum class LogLevel { Info, Warning };

// Called from the control thread and from decoder workers, possibly at the
// same time; the message is only good for the call.
using LogSink = void (*)(LogLevel level, std::string_view message);

// Set before the engine is made, or null for none; kept for the process.
void setLogSink(LogSink sink);

// Whether a sink is set: callers build a message only then.
bool logging();

void log(LogLevel level, std::string_view message);

// FFmpeg's messages go to the sink from warnings up, and nowhere without one.
// The engine does this when it is made.
void routeFFmpegLog();

// "not found", "not audio"...
const char *describe(SilentReason reason);

} // namespace audio
