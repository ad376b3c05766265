#pragma once

namespace platform {

// The user-interface thread's message loop as the long-running commands see it.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Monotonic seconds (the real loop: monotonicSeconds(), the engine's clock).
    virtual double now() = 0;

    // Handles every pending event once, then returns. Throws platform::Abandoned
    // once the program is closing, so that a scan or wait in progress unwinds.
    virtual void yield() = 0;

    // Handles events as they come until the monotonic deadline has passed,
    // sleeping in between (no busy polling). Throws platform::Abandoned once
    // the program is closing.
    virtual void sleepUntil(double deadline) = 0;

    virtual bool closing() const = 0;
    virtual void beginClosing() = 0;

protected:
    EventLoop() = default;
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;
};

} // namespace platform
