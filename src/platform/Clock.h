#pragma once

namespace platform {

// Monotonic seconds since an arbitrary origin; never jumps, never wraps at midnight.
double monotonicSeconds();

// A yielding wait records the moment it was meant to end. A play issued right
// after such a wait is placed at that moment rather than at the (slightly
// later) moment the event loop handed control back, so staggered starts keep
// their exact distance.
void noteWaitDeadline(double monotonicDeadline);
double lastWaitDeadline();

// The moment something issued at `now` counts from: the last wait's
// deadline when `now` follows it within a few tens of milliseconds (the
// event loop's lateness in handing back control), else `now` itself.
double followOnTime(double now);

} // namespace platform
