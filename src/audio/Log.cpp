/*
 * Keeps one process-wide sink in an atomic pointer that setLogSink() writes and that log() and
 * FFmpeg's callback read; with no sink, both drop every message. routeFFmpegLog() installs the
 * callback that turns FFmpeg's warnings and errors into single lines for that same sink.
 */
#include "audio/Log.h"

#include "audio/ThreadRole.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>

namespace audio {

namespace {

std::atomic<LogSink> gSink{nullptr};

// Damaged files are expected and end up silent: FFmpeg's complaint about
// each broken packet is for a log someone asked for, never the terminal.
void fromFFmpeg(void *context, int level, const char *format, va_list args)
{
    const LogSink sink = gSink.load(std::memory_order_acquire);
    // FFmpeg levels grow with verbosity, so info, verbose and debug messages are dropped; errors
    // and fatal messages pass, and all of them reach the sink as Warning.
    if (!sink || level > AV_LOG_WARNING)
        return;
    char line[512];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, int(sizeof line), &prefix);
    std::string_view text(line);
    // FFmpeg lines end in a line break; the sink gets the text without it, and a message that was
    // only line breaks is not passed on.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty())
        sink(LogLevel::Warning, text);
}

} // namespace

void setLogSink(LogSink sink) { gSink.store(sink, std::memory_order_release); }

bool logging() { return gSink.load(std::memory_order_acquire) != nullptr; }

void log(LogLevel level, std::string_view message)
{
    checkNotRole(Role::Output);
    if (const LogSink sink = gSink.load(std::memory_order_acquire))
        sink(level, message);
}

void routeFFmpegLog()
{
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&fromFFmpeg);
}

const char *describe(SilentReason reason)
{
    switch (reason) {
    case SilentReason::None: return "playable";
    case SilentReason::FileNotFound: return "not found";
    case SilentReason::NotAudio: return "not audio, or not a regular file";
    case SilentReason::CannotDecode: return "no decoder or conversion for its audio";
    case SilentReason::CannotRead: return "cannot be read";
    case SilentReason::TooManyOpenFiles: return "too many open files";
    case SilentReason::TooSlow: return "opening or reading it took too long";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

} // namespace audio
