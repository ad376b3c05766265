#pragma once

namespace platform {
class EventLoop;
}

namespace playback {

// The delay after each start (a routine of the `Main` module). Sleeps in the
// event loop on the monotonic clock until `seconds` after `from`, a moment of
// the loop's clock, so every other command of the visible windows can run
// meanwhile and a wait never outlasts its seconds. Counting from the moment
// the start before it was given, not from whenever the wait began, keeps
// the loop's lateness in waking up from piling up from one start to the next.
// Returns the moment the wait was meant to end: the one the next start is
// given. Returns `from` at once, without handling any event, for 0 seconds
// or less. Throws platform::Abandoned when the program closes during the wait.
double waitSeconds(platform::EventLoop &loop, double from, int seconds);

} // namespace playback
