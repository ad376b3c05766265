#pragma once

#include <QString>

namespace platform {

// Running out of memory (or of threads, which need memory for their stacks)
// where nothing can go on: the program says so on standard error in one
// line and ends with exit code 1, rather than crash somewhere in a library
// that was handed a null pointer. An allocation by `new` that the system
// refuses ends the program this way; so does such a failure that nobody
// catches, in any thread. `message` is said as given (translated before,
// since nothing may be allocated by then).
void endOnExhaustion(const QString &message);
// Starts the toolkit's worker threads now and keeps them: Qt splits large
// fills and image conversions among them and waits for every part, so a
// thread it could not start later, for want of memory, would hang the
// window for good instead of failing.
void startToolkitThreads();

// Says it and ends now (a failure caught where the program cannot go on).
[[noreturn]] void endExhausted();

} // namespace platform
