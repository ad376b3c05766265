#pragma once

namespace platform {
class EventLoop;
}

namespace playback {

// The delay after each start (a routine of the `Main` module). Sleeps in the
// event loop on the monotonic clock, so every other command of the visible
// windows can run meanwhile and a wait never outlasts its seconds. A wait
// that follows straight on from another counts from that one's deadline.
// Returns at once, without handling any event, for 0 seconds or less.
// Throws platform::Abandoned when the program closes during the wait.
void waitSeconds(platform::EventLoop &loop, int seconds);

} // namespace playback
