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
    // sleeping in between (no busy polling). Records the deadline (see
    // followOnTime). Throws platform::Abandoned once the program is closing.
    virtual void sleepUntil(double deadline) = 0;

    virtual bool closing() const = 0;
    virtual void beginClosing() = 0;

    // The moment the last wait was meant to end, or -1 before the first wait.
    double lastWaitDeadline() const { return lastWaitDeadline_; }
    // How long the last wait was: from where it counted (its followOnTime
    // when it began) to its deadline.
    double lastWaitLength() const { return lastWaitDeadline_ - lastWaitStart_; }

    // The moment something issued at `now` counts from: the last wait's
    // deadline when `now` follows straight on from that wait (no event was
    // handled since it returned, however late it returned, or it ended
    // within a few tens of milliseconds), else `now` itself. A play issued
    // right after a wait is placed there, and so is the next wait's start,
    // so staggered starts keep their exact distance.
    double followOnTime(double now) const;
    // Counts the waits begun so far: plays on either side of a wait belong
    // to different start groups even when the wait handled no event.
    unsigned waitsBegun() const { return waitsBegun_; }

protected:
    EventLoop() = default;
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    // Every sleepUntil calls this with its deadline before it sleeps.
    void noteWaitDeadline(double deadline)
    {
        lastWaitStart_ = followOnTime(now());
        lastWaitDeadline_ = deadline;
        waitJustEnded_ = false;
        ++waitsBegun_;
    }
    // A sleepUntil that returned normally; the next event handled ends the
    // follow-on (noteEventHandled).
    void noteWaitEnded() { waitJustEnded_ = true; }
    void noteEventHandled() { waitJustEnded_ = false; }

private:
    double lastWaitDeadline_ = -1.0;
    double lastWaitStart_ = -1.0;
    bool waitJustEnded_ = false;
    unsigned waitsBegun_ = 0;
};

} // namespace platform
