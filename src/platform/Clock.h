#pragma once

namespace platform {

// Monotonic seconds since an arbitrary origin; never jumps, never wraps at
// midnight. This is std::chrono::steady_clock, the clock the media engine
// maps onto output frames (audio::Engine::now()): a time read here can be
// handed to the engine as it is. Both must stay on the same clock.
double monotonicSeconds();

} // namespace platform
